/*
 * Brings up an EGL display, surface and OpenGL ES 2 context, and takes each frame from size query
 * to buffer swap. Initialize asks hooks such as GetNativeDisplay, GetSurfaceType and CreateSurface
 * what to draw into, so a derived context can choose a window or a pbuffer. BeginFrame stores the
 * drawable size and Present uses it up, so each Present needs a BeginFrame before it.
 * ReplaceSurface changes the surface while the context lives on. ReleaseEGL sets the handles back
 * to their empty values, after a failed start as well as at destruction.
 */
#include "GLES2Renderer/GLES2RendererContext.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "GLCommon/GLES2Wrapper.h"

namespace mirel::tm {

// Attribute lists are built as int32_t vectors and passed to EGL as EGLint arrays, so the types
// must agree in size.
static_assert(sizeof(EGLint) == sizeof(int32_t) && sizeof(EGLenum) == sizeof(uint32_t));

namespace {

bool HasExtension(const char* extensions, const char* name) {
    // A null list, which eglQueryString gives on failure, counts as having no extensions.
    return extensions && std::strstr(extensions, name);
}

int CollectDriverFile(dl_phdr_info* info, size_t, void* files) {
    // An unnamed module becomes an empty string, which matches neither driver pattern.
    const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (GLES2RendererContext::IsDriverFile(name))
        static_cast<std::vector<std::string>*>(files)->emplace_back(name);
    // Zero lets dl_iterate_phdr go on to the next module; any other value would end the walk.
    return 0;
}

// Mesa unloads its driver at eglTerminate: what the driver allocated once
// (under pthread_once) is then held by no module the leak checker can name,
// and the next display loads and starts the driver again. The driver, and the
// libraries it brought, stay loaded for the process's life.
void KeepDriverLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<std::string> files;
        // RTLD_NOLOAD below limits dlopen to modules already in the process, and RTLD_NODELETE is
        // what pins them.
        dl_iterate_phdr(&CollectDriverFile, &files);
        // Opened outside the iteration, which holds the loader's lock.
        for (const std::string& file : files) dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

}  // namespace

GLES2RendererContext::~GLES2RendererContext() {
    ReleaseEGL();
}

std::vector<int32_t> GLES2RendererContext::ConfigAttributes(int32_t surfaceType) {
    // The colour, depth and stencil sizes are minimums to eglChooseConfig, so the chosen config
    // may have more bits.
    return {EGL_RED_SIZE,   8,  EGL_GREEN_SIZE,   8, EGL_BLUE_SIZE,      8, EGL_ALPHA_SIZE,   8,
            EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_SAMPLE_BUFFERS, 0, EGL_SURFACE_TYPE, surfaceType,
            EGL_NONE};
}

std::vector<int32_t> GLES2RendererContext::SurfaceAttributes(const char* extensions) {
    // The key belongs to the extension; a driver without it may refuse the whole list.
    if (HasExtension(extensions, "EGL_NV_post_sub_buffer")) return {EGL_POST_SUB_BUFFER_SUPPORTED_NV, EGL_TRUE, EGL_NONE};
    return {EGL_NONE};
}

std::vector<int32_t> GLES2RendererContext::ContextAttributes(const char* extensions) {
    if (HasExtension(extensions, "EGL_KHR_create_context")) {
        // Asks for version 2.0 with debugging off and normal error checking kept.
        return {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_CONTEXT_MINOR_VERSION_KHR, 0, EGL_CONTEXT_OPENGL_DEBUG, 0,
                EGL_CONTEXT_OPENGL_NO_ERROR_KHR, 0, EGL_NONE};
    }
    return {EGL_NONE};
}

bool GLES2RendererContext::Initialize() {
    if (InitializeSteps()) return true;
    // The steps can stop with only some handles made; each is tested before it is released.
    ReleaseEGL();
    return false;
}

bool GLES2RendererContext::InitializeSteps() {
    uint32_t platform = 0;
    void* nativeDisplay = nullptr;
    if (!GetNativeDisplay(platform, nativeDisplay)) return false;

    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    const EGLint displayAttributes[] = {EGL_NONE};
    m_Display = getPlatformDisplay(platform, nativeDisplay, displayAttributes);
    if (m_Display == EGL_NO_DISPLAY) return false;
    if (!eglInitialize(m_Display, nullptr, nullptr)) return false;
    // Has to follow eglInitialize, since the driver must be loaded before it can be found among
    // the modules.
    KeepDriverLoaded();
    // Must run before GetSurfaceType is asked: the X11 context decides here whether it draws to a
    // pbuffer or to the window.
    DisplayInitialized(m_Display);

    const char* extensions = eglQueryString(m_Display, EGL_EXTENSIONS);
    m_BufferAge = HasExtension(extensions, "EGL_EXT_buffer_age");
    // eglCreateContext makes a context for the API bound to this thread, which other code may have
    // changed.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;

    const std::vector<int32_t> configAttributes = ConfigAttributes(GetSurfaceType());
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked too.
    if (!eglChooseConfig(m_Display, configAttributes.data(), &config, 1, &count) || count != 1) return false;

    m_Surface = CreateSurface(m_Display, config, SurfaceAttributes(extensions).data());
    if (m_Surface == EGL_NO_SURFACE) return false;
    // A pbuffer keeps its picture; a window's buffer does when the config lets it.
    EGLint surfaceType = 0;
    eglGetConfigAttrib(m_Display, config, EGL_SURFACE_TYPE, &surfaceType);
    // The type asked for decides, not the config's mask, which may list windows and pbuffers
    // together. For a window, preserving must also be requested, and it counts only if the driver
    // accepts.
    if (GetSurfaceType() == EGL_PBUFFER_BIT)
        m_Preserved = true;
    else if (surfaceType & EGL_SWAP_BEHAVIOR_PRESERVED_BIT)
        m_Preserved = eglSurfaceAttrib(m_Display, m_Surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) == EGL_TRUE;

    m_Context = eglCreateContext(m_Display, config, EGL_NO_CONTEXT, ContextAttributes(extensions).data());
    if (m_Context == EGL_NO_CONTEXT) return false;

    return eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context) == EGL_TRUE;
}

bool GLES2RendererContext::BeginFrame() {
    GetDrawableSize(m_Width, m_Height);
    // A size of 0 x 0, as for a window that is not viewable, leaves the viewport alone and makes
    // Present return early.
    if (m_Width > 0 && m_Height > 0) GL().glViewport(0, 0, m_Width, m_Height);
    return true;
}

void GLES2RendererContext::Present(bool finish, const TBox2D<int32_t>& area) {
    if (m_Width < 1 || m_Height < 1) return;
    // An empty area means the whole frame.
    TBox2D<int32_t> shown({0, 0}, {m_Width, m_Height});
    if (area.min.x < area.max.x && area.min.y < area.max.y) {
        // Clips to the frame: at 800 x 600, (-10, 20)-(900, 300) becomes (0, 20)-(800, 300). An
        // area from x 900 to 950 ends with min 900 and max 800, so nothing is swapped.
        shown.min = {std::max(area.min.x, 0), std::max(area.min.y, 0)};
        shown.max = {std::min(area.max.x, m_Width), std::min(area.max.y, m_Height)};
    }
    m_Width = 0;
    m_Height = 0;
    if (finish) GL().glFinish();
    if (shown.min.x < shown.max.x && shown.min.y < shown.max.y) SwapBuffers(shown);
}

bool GLES2RendererContext::SwapBuffers(const TBox2D<int32_t>& /*area*/) {
    // Swaps the whole surface whatever the area; the X11 context copies just the area when it has
    // shared memory.
    return eglSwapBuffers(m_Display, m_Surface) == EGL_TRUE;
}

bool GLES2RendererContext::ReplaceSurface(void* surface) {
    // Takes ownership of the new surface: if it can't be bound it is destroyed here, and m_Surface
    // keeps the old one.
    if (surface == EGL_NO_SURFACE) return false;
    if (eglMakeCurrent(m_Display, surface, surface, m_Context) != EGL_TRUE) {
        eglDestroySurface(m_Display, surface);
        return false;
    }
    if (m_Surface != EGL_NO_SURFACE) {
        eglDestroySurface(m_Display, m_Surface);
        // Mesa frees a destroyed surface's buffers only at the next binding:
        // bound again (through no surface where the driver allows it), the
        // old size's buffers go now, not at the next size change.
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context);
    }
    m_Surface = surface;
    // The binding without a surface may have succeeded, so the new surface is bound again before
    // drawing goes on.
    return eglMakeCurrent(m_Display, surface, surface, m_Context) == EGL_TRUE;
}

bool GLES2RendererContext::IsDriverFile(std::string_view path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return name.ends_with("_dri.so") || name.starts_with("libgallium");
}

void GLES2RendererContext::ReleaseEGL() {
    m_Width = 0;
    m_Height = 0;
    // EGL puts off destroying a surface or context that is still current; the unbinding below lets
    // them go before the display is terminated.
    if (m_Surface != EGL_NO_SURFACE) eglDestroySurface(m_Display, m_Surface);
    if (m_Context != EGL_NO_CONTEXT) eglDestroyContext(m_Display, m_Context);
    if (m_Display != EGL_NO_DISPLAY) {
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(m_Display);
    }
    m_Surface = EGL_NO_SURFACE;
    m_Context = EGL_NO_CONTEXT;
    m_Display = EGL_NO_DISPLAY;
    m_BufferAge = false;
    m_Preserved = false;
}

}  // namespace mirel::tm
