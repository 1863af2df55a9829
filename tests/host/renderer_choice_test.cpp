// Which renderer the window keeps, and how the console names it.
#include <gtest/gtest.h>

#include <string>

#include "host/renderer_choice.h"

namespace korvalith {

// Checks three string functions for the renderer choice: one recognises a software rasteriser from
// its GL name, one tells whether a renderer name is a GL one, and one builds the console's text.
// Each test feeds in literal strings and shares no state with the others.
TEST(RendererChoice, SoftwareRasterisersAreTold) {
    struct Case {
        const char* glRenderer;
        bool software;
    };
    // The Radeon row also contains "LLVM" and must stay false, so matching that word alone would
    // be too wide. LLVMPIPE in capitals must match as well.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer (swrast)", true},
        {"LLVMPIPE (LLVM 11.0.1, 128 bits)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Intel(R) UHD Graphics)", false},
        {"", false}, // not a GL renderer, or no name: keep it
    };
    for (const Case& c : cases)
        EXPECT_EQ(glRendererIsSoftware(c.glRenderer), c.software) << c.glRenderer;
}

TEST(RendererChoice, OnlyGlRenderersAreAskedForTheirGl) {
    for (const char* name : {"opengl", "opengles2", "opengles"})
        EXPECT_TRUE(rendererUsesGl(name)) << name;
    for (const char* name : {"software", "direct3d", "metal", ""})
        EXPECT_FALSE(rendererUsesGl(name)) << name;
}

TEST(RendererChoice, TheConsoleNamesWhatIsUsed) {
    EXPECT_EQ(rendererDescription("opengl", ""), "opengl");
    EXPECT_EQ(rendererDescription("software", "llvmpipe (LLVM 15.0.6, 256 bits)"),
              "software (instead of llvmpipe (LLVM 15.0.6, 256 bits))");
    // An empty name still gives the console a word to print.
    EXPECT_EQ(rendererDescription("", ""), "unknown");
}

} // namespace korvalith
