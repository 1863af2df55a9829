// Which of SDL's renderers the window presents through. A GL renderer is
// kept where a GPU runs it; where GL is a software rasteriser (Mesa's
// llvmpipe, softpipe or swrast, as under Xvfb or a machine without a GPU
// driver) SDL's own software renderer, blitting straight into the window's
// framebuffer, costs a fraction of the processor time.
#pragma once

#include <string>

namespace korvalith {

// SDL's names of the renderers that draw through GL.
bool rendererUsesGl(const std::string& sdlRendererName);

// The GL_RENDERER string names a software rasteriser.
bool glRendererIsSoftware(const std::string& glRenderer);

// The renderer as the console's pacing line names it: SDL's name, and for
// the software renderer chosen over a software GL, that GL's name too
// ("software (instead of llvmpipe (LLVM 15.0.6, 256 bits))").
std::string rendererDescription(const std::string& sdlRendererName, const std::string& replacedGlRenderer);

} // namespace korvalith
