#pragma once
// tm::TextureCache: the framework's named texture cache (tm::ITextureCache).
// It loads a name's image file through the read file system with the
// renderer's default texture parameters adjusted by the name's keywords,
// keeps what is added to it, reloads it after a context replacement and,
// when it releases unused textures, writes "texture_cache_persistent.txt"
// (one "%s %d\n" line per texture, largest first) through the write file
// system. The application's disk-backed cache derives from it:
//
//     tm::shared_ptr<tm::TextureCache> cache(new tm::TextureCache(renderer, skinFiles, tempFiles));
//     cache->Add(name, cache->GetTexture(name), nullptr, 0);
//     renderer->SetRenderContext(nullptr); renderer->SetRenderContext(context); cache->ReinitAll();
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/ITextureCache.h"

#include <map>

namespace mirel::tm {

class FSFilter;
class Renderer;

class TextureCache : public ITextureCache {
public:
    // Byte-wise name order; looks views up without copying them.
    struct NameOrder {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    using Entries = std::map<CStringA, shared_ptr<Texture>, NameOrder>;

    // The list file's name in the write file system.
    static constexpr TDesC8 kListFileName{"texture_cache_persistent.txt", 28};

    // Throws "TMCHECKM: renderer" without a renderer. Without a write file
    // system no list is written.
    TextureCache(const shared_ptr<Renderer>& renderer, const shared_ptr<FSFilter>& readFileSystem,
                 const shared_ptr<FSFilter>& writeFileSystem);
    ~TextureCache() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // The file and the flag are ignored here.
    void Add(const TDesC8& name, const shared_ptr<Texture>& texture, const shared_ptr<FileInMemory>& file,
             int32_t flag) override;
    // Erases every entry that holds the texture.
    void Remove(const shared_ptr<Texture>& texture) override;
    void Remove(const TDesC8& name) override;
    shared_ptr<Texture> Find(const TDesC8& name) override;
    // An uncached name gives a new texture each time; it is not stored.
    shared_ptr<Texture> GetTexture(const TDesC8& name) override;
    // Logs "TextureCache: File not found <path>" and answers null when the
    // image file cannot be opened.
    shared_ptr<Texture> GetUnchachedTexture(const TDesC8& name) override;
    // ReinitTexture for every entry, in name order.
    void ReinitAll() override;
    // RemoveUnused, then the list file through the write file system.
    void ReleaseUnused() override;
    void WriteList(File& file) override;

    // Reads the name's image file again into the same texture object (its
    // recorded parameters stay; the name's keywords are not applied). A
    // missing file is logged and leaves the texture as it is.
    void ReinitTexture(const shared_ptr<Texture>& texture, const TDesC8& name);
    // Erases the entries whose texture is null or held by the cache alone.
    void RemoveUnused();

    // The application empties the entries directly.
    Entries& GetEntries() { return m_Entries; }
    const shared_ptr<Renderer>& GetRenderer() const { return m_Renderer; }
    const shared_ptr<FSFilter>& GetReadFileSystem() const { return m_ReadFileSystem; }
    const shared_ptr<FSFilter>& GetWriteFileSystem() const { return m_WriteFileSystem; }

protected:
    // Writes the list file through the write file system's atomic write, so
    // a failed write leaves the previous list whole; false (logged) when it
    // failed or there is no write file system.
    bool WriteListFile();

private:
    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<Renderer> m_Renderer;
    shared_ptr<FSFilter> m_ReadFileSystem;
    shared_ptr<FSFilter> m_WriteFileSystem;  // may be null
    Entries m_Entries;
};
TM_TYPE_NAME("class tm::TextureCache", TextureCache)

}  // namespace mirel::tm
