#pragma once
// zemo::ZEMOMaterialCache: the application's material cache. A material
// description names a built-in kind and its parameters ("Color:80FF0000",
// "Image:(http://host/a.png)", "MarginImage:frame.png:4:4:4:4", "Video");
// any other text is a material file. Cores stay cached by file name in the
// framework's cache; every call makes a new material:
//
//     tm::shared_ptr<zemo::ZEMOMaterialCache> cache(new zemo::ZEMOMaterialCache(renderer, skinFiles, uniformFactory));
//     tm::shared_ptr<tm::Material> red = cache->GetMaterial("Color:FF0000");  // "default_color.mat"
//
// Texture parts go through the application's texture cache, "$" parts
// through the application's data source (both reached through
// tm::GetApplicationServiceProvider). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Engine/TextureCache/MaterialCache.h"

namespace mirel::tm {
class IUniformFactory;
}

namespace mirel::zemo {

// Keeps a nine-slice image right on geometry of any size: from the box it is
// given and the "Margin" texels it writes "margins", "paramsX" and "paramsY"
// of its material in place.
class BillboardMarginCalculator : public tm::Referenced {
public:
    explicit BillboardMarginCalculator(tm::Material& material);

    // A zero-size box, a zero divisor or a missing uniform leaves the values as they are.
    void OnBox(tm::TBox3D<float> box);

    float m_TextureWidth = 0;
    float m_TextureHeight = 0;
    tm::variant Margin;
    tm::variant margins;
    tm::variant paramsX;
    tm::variant paramsY;
};

class ZEMOMaterialCache : public tm::MaterialCache {
public:
    // The uniform factory is not owned and must outlive the cache.
    ZEMOMaterialCache(const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::FSFilter>& fileSystem,
                      tm::IUniformFactory& uniformFactory);
    ~ZEMOMaterialCache() override;

    // A new material of the description, or null when it names no kind and
    // no loadable material file. A "$" margins part that the data source does
    // not answer throws "TMCHECKM: Vec4 value not found: <part>".
    tm::shared_ptr<tm::Material> GetMaterial(const tm::TDesC8& description) override;

private:
    tm::IUniformFactory& m_UniformFactory;
};
TM_TYPE_NAME("class zemo::ZEMOMaterialCache", ZEMOMaterialCache)

}  // namespace mirel::zemo
