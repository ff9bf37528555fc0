#pragma once
// tm::IMaterialCache: material cores by the name of their description file,
// made once and shared by every material built on them. The application
// offers its cache as a service:
//
//     tm::MaterialCoreResult result = cache->GetMaterialCore("default_texture.mat");
//     if (result.core) material = new tm::Material(result.core, uniformFactory);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {

class Material;
class MaterialCore;

// A core and whether this request made it (false when it came from the cache).
struct MaterialCoreResult {
    shared_ptr<MaterialCore> core;
    bool made = false;
};

class IMaterialCache : public Referenced {
public:
    ~IMaterialCache() override;

    // The core of a ".mat" file; {null, false} for an empty name.
    virtual MaterialCoreResult GetMaterialCore(const TDesC8& name) = 0;
    // A named material; the framework's cache has none and answers null.
    virtual shared_ptr<Material> GetMaterial(const TDesC8& name) = 0;
};
TM_TYPE_NAME("class tm::IMaterialCache", IMaterialCache)

}  // namespace mirel::tm
