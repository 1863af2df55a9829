/*
 * Classifies renderers by name and words the chosen one for output; the functions share no state.
 */
#include "host/renderer_choice.h"

#include <algorithm>
#include <cctype>

namespace korvalith {

bool rendererUsesGl(const std::string& sdlRendererName) {
    return sdlRendererName == "opengl" || sdlRendererName == "opengles2" || sdlRendererName == "opengles";
}

bool glRendererIsSoftware(const std::string& glRenderer) {
    std::string lower = glRenderer;
    // Lower case lets "LLVMpipe" match "llvmpipe"; the unsigned char parameter keeps bytes above
    // 127 valid for std::tolower.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (lower.find(name) != std::string::npos)
            return true;
    return false;
}

std::string rendererDescription(const std::string& sdlRendererName, const std::string& replacedGlRenderer) {
    const std::string name = sdlRendererName.empty() ? "unknown" : sdlRendererName;
    // An empty second name means that nothing was replaced.
    if (replacedGlRenderer.empty())
        return name;
    return name + " (instead of " + replacedGlRenderer + ")";
}

} // namespace korvalith
