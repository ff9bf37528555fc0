#pragma once
// tm::MaterialCache: the framework's material cache (tm::IMaterialCache). It
// reads a ".mat" description through its file system once, has the renderer
// make the core and hands that core to every later request. A core the
// renderer could not make is tried again at the next request. The
// application's cache derives from it and adds named materials:
//
//     tm::shared_ptr<tm::MaterialCache> cache(new tm::MaterialCache(renderer, skinFiles));
//     tm::MaterialCoreResult text = cache->GetMaterialCore("default_text.mat");  // made: true
//     cache->GetMaterialCore("default_text.mat");                                // same core, made: false
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/IMaterialCache.h"

#include <map>

namespace mirel::tm {

class FSFilter;
class Renderer;

class MaterialCache : public IMaterialCache {
public:
    // Byte-wise name order; looks views up without copying them.
    struct NameOrder {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    using Cores = std::map<CStringA, shared_ptr<MaterialCore>, NameOrder>;

    MaterialCache(const shared_ptr<Renderer>& renderer, const shared_ptr<FSFilter>& fileSystem);
    ~MaterialCache() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // A missing or unreadable description throws ("TMCHECKM: File not found:
    // <name>", the XML reader's error) and leaves an empty entry.
    MaterialCoreResult GetMaterialCore(const TDesC8& name) override;
    // Null: the framework's cache has no named materials.
    shared_ptr<Material> GetMaterial(const TDesC8& name) override;

    // The application reloads these cores after a context replacement and
    // empties the map when it clears its caches.
    Cores& GetCores() { return m_Cores; }
    const shared_ptr<Renderer>& GetRenderer() const { return m_Renderer; }
    const shared_ptr<FSFilter>& GetFileSystem() const { return m_FileSystem; }

private:
    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<Renderer> m_Renderer;
    shared_ptr<FSFilter> m_FileSystem;
    Cores m_Cores;
};
TM_TYPE_NAME("class tm::MaterialCache", MaterialCache)

}  // namespace mirel::tm
