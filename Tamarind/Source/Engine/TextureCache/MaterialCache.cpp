/*
 * Loads material cores by name and keeps them, so later requests share the core that the renderer
 * made first.
 */
#include "Engine/TextureCache/MaterialCache.h"

#include "Core/Exception.h"
#include "FIO/VFS.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Material.h"
#include "Graphics/Renderer.h"

namespace mirel::tm {

MaterialCache::MaterialCache(const shared_ptr<Renderer>& renderer, const shared_ptr<FSFilter>& fileSystem)
    : m_Renderer(renderer), m_FileSystem(fileSystem) {
    TMCHECKM(m_Renderer, "renderer");
}

MaterialCache::~MaterialCache() = default;

// The flag in the result tells a stored core (false) from one just requested from the renderer
// (true). An empty name gives a default result and leaves the map alone.
MaterialCoreResult MaterialCache::GetMaterialCore(const TDesC8& name) {
    if (name.Length() <= 0) return {};
    auto it = m_Cores.find(name);
    if (it != m_Cores.end() && it->second) return {it->second, false};
    // The entry exists from here on, empty until the renderer makes a core.
    if (it == m_Cores.end()) it = m_Cores.emplace(CStringA(name), nullptr).first;

    shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
    description->m_Source = CStringA(name);
    TMCHECKM(m_FileSystem, "File not found: ", name);
    AbsoluteMaterialCore::Load(*description, *m_FileSystem);
    // A null core is stored as well; the lookup above treats such an entry as a miss and tries
    // again.
    it->second = m_Renderer->CreateMaterialCore(*description);
    return {it->second, true};
}

// Yields null for every name, so callers need a null check.
shared_ptr<Material> MaterialCache::GetMaterial(const TDesC8&) { return nullptr; }

}  // namespace mirel::tm
