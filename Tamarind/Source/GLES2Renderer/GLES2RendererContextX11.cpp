#include "GLES2Renderer/GLES2RendererContext.h"

#include "Core/Logger.h"
#include "GLCommon/GLES2Wrapper.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif
#ifndef GL_PACK_REVERSE_ROW_ORDER_ANGLE
#define GL_PACK_REVERSE_ROW_ORDER_ANGLE 0x93A4
#endif

namespace mirel::tm {

// A shared memory segment attached by the X server, big enough for the whole
// window, with what putting it into the window needs.
struct GLES2RendererContextX11::SharedImage {
    XShmSegmentInfo Info{};
    Visual* WindowVisual = nullptr;
    int Depth = 0;
    GC Context = nullptr;
    void* Config = nullptr;
    std::vector<int32_t> SurfaceAttributes;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Fresh = true;          // the pbuffer holds no frame yet
    bool ResizeFailed = false;  // the last size change found no surface or segment
    int ReadFormat = 0;         // GL_BGRA_EXT, GL_RGBA, or 0 before the first frame
    bool ReadsTopDown = false;  // the driver reads rows in the window's order (set with ReadFormat)
    std::vector<uint8_t> Row;
};

namespace {

// X errors while a trap is set: those about the trapped resource (a window
// others may destroy at any time; 0: any) are noted, any other goes on to
// the handler that was set before.
struct ErrorTrap {
    explicit ErrorTrap(unsigned long resource) {
        s_Resource = resource;
        s_Failed = false;
        s_Previous = XSetErrorHandler(Note);
    }
    ~ErrorTrap() { XSetErrorHandler(s_Previous); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    static bool Failed() { return s_Failed; }

private:
    static int Note(Display* display, XErrorEvent* error) {
        if (s_Resource == 0 || error->resourceid == s_Resource) {
            s_Failed = true;
            return 0;
        }
        return s_Previous ? s_Previous(display, error) : 0;
    }

    static inline unsigned long s_Resource = 0;
    static inline bool s_Failed = false;
    static inline XErrorHandler s_Previous = nullptr;
};

// A private segment of `bytes` attached on both sides; false with nothing left over.
bool AttachSegment(Display* display, XShmSegmentInfo& info, size_t bytes) {
    info = XShmSegmentInfo{};
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        return false;
    }
    info.readOnly = True;
    XSync(display, False);
    bool failed = false;
    {
        // Earlier requests were answered above: any error now is the attach's.
        ErrorTrap trap(0);
        failed = !XShmAttach(display, &info);
        XSync(display, False);
        failed = failed || ErrorTrap::Failed();
    }
    // Gone with the last detach, also when the program ends without one.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (failed) {
        shmdt(info.shmaddr);
        info = XShmSegmentInfo{};
        return false;
    }
    return true;
}

void DetachSegment(Display* display, XShmSegmentInfo& info) {
    if (!info.shmaddr) return;
    XShmDetach(display, &info);
    XSync(display, False);
    shmdt(info.shmaddr);
    info = XShmSegmentInfo{};
}

// With `flip`, reverses the order of `height` rows of `stride` bytes in
// place; with `swapRedBlue`, turns RGBA pixels into BGRA.
void FixRows(uint8_t* data, int32_t stride, int32_t height, bool flip, bool swapRedBlue, std::vector<uint8_t>& row) {
    row.resize(size_t(stride));
    for (int32_t top = 0, bottom = height - 1; flip && top < bottom; ++top, --bottom) {
        uint8_t* a = data + size_t(top) * size_t(stride);
        uint8_t* b = data + size_t(bottom) * size_t(stride);
        std::memcpy(row.data(), a, size_t(stride));
        std::memcpy(a, b, size_t(stride));
        std::memcpy(b, row.data(), size_t(stride));
    }
    if (!swapRedBlue) return;
    const size_t bytes = size_t(stride) * size_t(height);
    for (size_t i = 0; i + 3 < bytes; i += 4) std::swap(data[i], data[i + 2]);
}

}  // namespace

GLES2RendererContextX11::GLES2RendererContextX11(_XDisplay* display, unsigned long window)
    : m_XDisplay(display), m_Window(window) {}

GLES2RendererContextX11::~GLES2RendererContextX11() {
    ReleaseShared();
}

bool GLES2RendererContextX11::PreservesFrame() const {
    return GLES2RendererContext::PreservesFrame() && !(m_Shared && m_Shared->Fresh);
}

bool GLES2RendererContextX11::GetNativeDisplay(uint32_t& platform, void*& nativeDisplay) {
    if (!m_XDisplay || m_Window == 0) return false;
    platform = EGL_PLATFORM_X11_KHR;
    nativeDisplay = m_XDisplay;
    return true;
}

void GLES2RendererContextX11::DisplayInitialized(void* display) {
    ReleaseShared();
    auto driverName = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    const char* driver = driverName ? driverName(display) : nullptr;
    if (!driver || std::strcmp(driver, "swrast") != 0) return;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(m_XDisplay, &major, &minor, &pixmaps)) return;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_XDisplay, m_Window, &attributes) || !attributes.visual) return;
    const Visual* visual = attributes.visual;
    if (attributes.depth != 24 || visual->red_mask != 0xFF0000ul || visual->green_mask != 0xFF00ul ||
        visual->blue_mask != 0xFFul || ImageByteOrder(m_XDisplay) != LSBFirst)
        return;

    auto shared = std::make_unique<SharedImage>();
    shared->WindowVisual = attributes.visual;
    shared->Depth = attributes.depth;
    const int32_t width = std::max(attributes.width, 1), height = std::max(attributes.height, 1);
    if (!AttachSegment(m_XDisplay, shared->Info, size_t(width) * size_t(height) * 4u)) {
        TMLOG(LogWarning, "GLES2RendererContextX11: no shared memory with the X server, frames are sent whole");
        return;
    }
    shared->Width = width;
    shared->Height = height;
    shared->Context = XCreateGC(m_XDisplay, m_Window, 0, nullptr);
    m_Shared = std::move(shared);
}

int32_t GLES2RendererContextX11::GetSurfaceType() const {
    return m_Shared ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT;
}

void* GLES2RendererContextX11::CreateSurface(void* display, void* config, const int32_t* attributes) {
    if (!m_Shared)
        return eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(m_Window), attributes);
    m_Shared->Config = config;
    m_Shared->SurfaceAttributes.clear();
    for (const int32_t* a = attributes; *a != EGL_NONE; a += 2)
        if (a[0] != EGL_POST_SUB_BUFFER_SUPPORTED_NV)
            m_Shared->SurfaceAttributes.insert(m_Shared->SurfaceAttributes.end(), {a[0], a[1]});
    std::vector<int32_t> list = m_Shared->SurfaceAttributes;
    list.insert(list.end(), {EGL_WIDTH, m_Shared->Width, EGL_HEIGHT, m_Shared->Height, EGL_NONE});
    return eglCreatePbufferSurface(display, config, list.data());
}

void GLES2RendererContextX11::GetDrawableSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    XWindowAttributes attributes;
    {
        // A window destroyed by others shows nothing until the host hears of it.
        ErrorTrap trap(m_Window);
        if (!XGetWindowAttributes(m_XDisplay, m_Window, &attributes) || ErrorTrap::Failed()) return;
    }
    // Like a minimised window's client area: nothing to show.
    if (attributes.map_state != IsViewable) return;
    if (m_Shared && (attributes.width != m_Shared->Width || attributes.height != m_Shared->Height) &&
        !ResizeShared(attributes.width, attributes.height))
        return;
    width = attributes.width;
    height = attributes.height;
}

bool GLES2RendererContextX11::ResizeShared(int32_t width, int32_t height) {
    SharedImage& shared = *m_Shared;
    if (width < 1 || height < 1) return false;
    std::vector<int32_t> list = shared.SurfaceAttributes;
    list.insert(list.end(), {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE});
    // Tried again each frame; said once until it works.
    const auto fail = [&](const char* what) {
        if (!shared.ResizeFailed) TMLOG(LogError, "GLES2RendererContextX11: no ", what, " of ", width, " x ", height);
        shared.ResizeFailed = true;
        return false;
    };
    if (!ReplaceSurface(eglCreatePbufferSurface(GetDisplay(), shared.Config, list.data())))
        return fail("drawing surface");
    DetachSegment(m_XDisplay, shared.Info);
    shared.Width = 0;
    shared.Height = 0;
    if (!AttachSegment(m_XDisplay, shared.Info, size_t(width) * size_t(height) * 4u)) return fail("shared memory");
    shared.Width = width;
    shared.Height = height;
    shared.Fresh = true;
    shared.ResizeFailed = false;
    return true;
}

bool GLES2RendererContextX11::SwapBuffers(const TBox2D<int32_t>& area) {
    if (!m_Shared) return GLES2RendererContext::SwapBuffers(area);
    SharedImage& shared = *m_Shared;
    if (!shared.Info.shmaddr) return false;
    const GLES2Wrapper& gl = GL();
    if (shared.ReadFormat == 0) {
        const auto* extensions = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
        shared.ReadFormat = extensions && std::strstr(extensions, "GL_EXT_read_format_bgra") ? GL_BGRA_EXT : GL_RGBA;
        shared.ReadsTopDown = extensions && std::strstr(extensions, "GL_ANGLE_pack_reverse_row_order");
    }
    const int32_t x = area.min.x, y = area.min.y;
    const int32_t width = std::min(area.max.x, shared.Width) - x, height = std::min(area.max.y, shared.Height) - y;
    if (width < 1 || height < 1) return false;
    auto* pixels = reinterpret_cast<uint8_t*>(shared.Info.shmaddr);
    // GL's rows run upwards: the driver reads the area's block in the
    // window's order where it can (a whole frame's copy saved), else it is
    // turned over once read.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Set around this read alone: the renderer's own reads keep GL's order.
    if (shared.ReadsTopDown) gl.glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
    gl.glReadPixels(x, shared.Height - y - height, width, height, GLenum(shared.ReadFormat), GL_UNSIGNED_BYTE, pixels);
    if (shared.ReadsTopDown) gl.glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
    FixRows(pixels, width * 4, height, !shared.ReadsTopDown, shared.ReadFormat != GL_BGRA_EXT, shared.Row);

    XImage* image = XShmCreateImage(m_XDisplay, shared.WindowVisual, unsigned(shared.Depth), ZPixmap,
                                    shared.Info.shmaddr, &shared.Info, unsigned(width), unsigned(height));
    if (!image) return false;
    bool put = false;
    {
        // Waits until the server has read the segment, which the next frame
        // writes again; a window destroyed meanwhile is no error of ours.
        ErrorTrap trap(m_Window);
        put = image->bits_per_pixel == 32 && image->bytes_per_line == width * 4 &&
              XShmPutImage(m_XDisplay, m_Window, shared.Context, image, 0, 0, x, y, unsigned(width), unsigned(height),
                           False);
        XSync(m_XDisplay, False);
        put = put && !ErrorTrap::Failed();
    }
    image->data = nullptr;  // the segment is ours, not the image's
    XDestroyImage(image);
    shared.Fresh = false;
    return put;
}

void GLES2RendererContextX11::ReleaseShared() {
    if (!m_Shared) return;
    DetachSegment(m_XDisplay, m_Shared->Info);
    if (m_Shared->Context) XFreeGC(m_XDisplay, m_Shared->Context);
    m_Shared.reset();
}

}  // namespace mirel::tm
