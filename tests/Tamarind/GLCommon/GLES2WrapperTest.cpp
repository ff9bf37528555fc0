/*
 * Checks the GL function table and the recorder that stands in for it. The first two tests compare
 * a wrapper's entries with the linked library and pin its answers for extensions and buffer
 * mapping. The recorder tests call through GL(), because calls made with a leading :: go straight
 * to the library and are not noted. A recorder acts on that shared table for as long as it lives,
 * so the inner scopes decide when recording stops, and HeadlessGL comes first to supply a context.
 */
#include "GLCommon/GLES2Wrapper.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Strings = std::vector<std::string>;

TEST(GLES2Wrapper, FillsTheCoreTableAndLogsWhatItFound) {
    HeadlessGL gl;
    LogCapture log;
    const GLES2Wrapper wrapper;

    // The entry-point list expands CHECK_ENTRY once per name. The count catches a list that lost
    // entries, which the pointer comparisons alone would let pass.
    int entries = 0;
#define CHECK_ENTRY(name)                        \
    EXPECT_EQ(wrapper.name, &::name) << #name; \
    ++entries;
    TM_GLES2_ENTRY_POINTS(CHECK_ENTRY)
#undef CHECK_ENTRY
    EXPECT_EQ(entries, 142);

    const char* extensions = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(wrapper.m_Extensions, CStringA(extensions));
    EXPECT_FALSE(wrapper.m_HasMapBuffer);
    EXPECT_EQ(wrapper.m_MapBuffer, nullptr);
    EXPECT_EQ(wrapper.m_UnmapBuffer, nullptr);

    const bool all = wrapper.glEGLImageTargetTexture2DOES && wrapper.eglCreateImageKHR && wrapper.eglDestroyImageKHR;
    EXPECT_EQ(wrapper.m_HasEGLImage, all);
    const std::string found = all ? "I: GLES2Wrapper: loaded EGLImage extension"
                                  : "W: GLES2Wrapper: EGLImage extension not loaded";
    EXPECT_EQ(log.Lines(), (Strings{found, "I: " + std::string(extensions)}));
}

TEST(GLES2Wrapper, BufferMappingIsNeverAvailable) {
    HeadlessGL gl;
    // GL() is called before the capture starts, so the log comparison below covers just the two
    // mapping calls.
    GLES2Wrapper& wrapper = GL();
    LogCapture log;
    EXPECT_EQ(wrapper.glMapBufferRange(GL_ARRAY_BUFFER, 16, 32, 0), nullptr);
    EXPECT_FALSE(wrapper.glUnmapBuffer(GL_ARRAY_BUFFER));
    EXPECT_EQ(log.Lines(), (Strings{"E: glMapBufferOES not supported", "E: glUnmapBufferOES not supported"}));
}

TEST(GLRecorder, NotesEveryCallAndForwardsIt) {
    HeadlessGL gl(4, 4);
    {
        GLRecorder calls;
        const GLES2Wrapper& table = GL();
        table.glClearColor(0.0f, 1.0f, 0.0f, 0.5f);
        table.glClear(GL_COLOR_BUFFER_BIT);
        GLint viewport[4] = {};
        table.glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 4);  // answers come back from the library
        EXPECT_EQ(table.glGetError(), GLenum(GL_NO_ERROR));

        EXPECT_EQ(calls.Count(), 4u);
        EXPECT_EQ(calls.Count("glClear"), 1u);
        EXPECT_EQ(calls.Names(), (Strings{"glClearColor", "glClear", "glGetIntegerv", "glGetError"}));
        EXPECT_EQ(calls.Texts("glClearColor"), Strings{"glClearColor(0, 1, 0, 0.5)"});
        EXPECT_EQ(calls.Texts("glClear"), Strings{"glClear(16384)"});
        EXPECT_EQ(calls.Calls()[2].args[0], double(GL_VIEWPORT));
        // Blending is not involved here: the clear alpha 0.5 scales to 127.5 of 255 and is stored
        // as 128.
        EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 255, 0, 128}));

        calls.Reset();
        EXPECT_EQ(calls.Count(), 0u);
        EXPECT_TRUE(calls.Calls().empty());
        // Only one recorder may be alive at a time; a second one throws instead of nesting.
        EXPECT_THROW(GLRecorder second, std::logic_error);
    }
    // The table is back as it was: nothing is noted any more.
    EXPECT_EQ(GL().glClear, &::glClear);
    EXPECT_EQ(GL().glViewport, &::glViewport);
    GLRecorder later;
    EXPECT_EQ(later.Count(), 0u);
}

TEST(GLRecorder, CountsOnlyOrSendsNothing) {
    HeadlessGL gl(4, 4);
    ::glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ::glClear(GL_COLOR_BUFFER_BIT);
    {
        // With false as the first argument calls are counted but no entries are kept, so Count()
        // is 2 while Calls() stays empty.
        GLRecorder counter(false);
        GL().glViewport(0, 0, 2, 2);
        GL().glFlush();
        EXPECT_EQ(counter.Count(), 2u);
        EXPECT_TRUE(counter.Calls().empty());
    }
    {
        // With false as the second argument nothing reaches the library: calls are still counted,
        // and those with a result answer 0 or null.
        GLRecorder sink(true, false);
        GL().glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        GL().glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(GL().glCreateShader(GL_VERTEX_SHADER), 0u);
        EXPECT_EQ(GL().glGetString(GL_VENDOR), nullptr);
        EXPECT_EQ(sink.Count(), 4u);
    }
    // The pixel is still the blue cleared before the sink existed, which proves its red clear was
    // never carried out.
    EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 255, 255}));
}

}  // namespace
}  // namespace mirel::tm
