#pragma once
// tm::IScreenLayer: a screen overlay a plug-in offers through its service
// face (TypeOf<IScreenLayer*>()). The application loads and lays out every
// layer at start and on reload, and draws them after each frame's menus:
//
//     auto* layer = tm::FindService<tm::IScreenLayer>(plugin);
//     if (layer) { layer->Load(); layer->Layout(1280, 720); layer->Render(); }
//
// Main thread only.

#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class IScreenLayer {
public:
    virtual ~IScreenLayer() = default;
    // After the menus of a frame were drawn.
    virtual void Render() = 0;
    // Loads (again) the layer's scene through the application's load context.
    virtual void Load() = 0;
    // The logical screen size.
    virtual void Layout(int32_t width, int32_t height) = 0;
};
TM_TYPE_NAME("class tm::IScreenLayer", IScreenLayer)

}  // namespace mirel::tm
