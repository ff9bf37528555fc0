#pragma once
// tm::ITextureCache: named shared textures. A name is a file path of the
// image file system, optionally followed by ':' and texture keywords
// (tm::TextureParameters::Parse), so one image may be cached once per
// sampling. The application offers its cache as a service; scenes, material
// uniforms, rich text and image sequences hold it through this interface:
//
//     tm::shared_ptr<tm::Texture> texture = cache->GetTexture("images/logo.png:mipmap:clamp_x");
//     cache->Add("images/logo.png:mipmap:clamp_x", texture, nullptr, 0);
//     cache->ReleaseUnused();  // drops what only the cache holds
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class File;
class FileInMemory;
class Texture;

class ITextureCache : public Referenced {
public:
    ~ITextureCache() override;

    // Stores the texture under the name, replacing what was there; a null
    // texture stores nothing. `file` is the encoded image the texture came
    // from (may be null); image sequences pass it with flag 1.
    virtual void Add(const TDesC8& name, const shared_ptr<Texture>& texture, const shared_ptr<FileInMemory>& file,
                     int32_t flag) = 0;
    // Called with a texture its caller no longer uses.
    virtual void Remove(const shared_ptr<Texture>& texture) = 0;
    // Erases the entry of that name.
    virtual void Remove(const TDesC8& name) = 0;
    // The cached texture or null; never loads.
    virtual shared_ptr<Texture> Find(const TDesC8& name) = 0;
    // The cached texture, else a newly loaded one (which need not be cached).
    virtual shared_ptr<Texture> GetTexture(const TDesC8& name) = 0;
    // A new texture loaded from the name's file, or null.
    virtual shared_ptr<Texture> GetUnchachedTexture(const TDesC8& name) = 0;
    // Reloads every cached texture into its object after the rendering
    // context was re-created.
    virtual void ReinitAll() = 0;
    // Drops the textures only the cache holds and writes the list of the rest.
    virtual void ReleaseUnused() = 0;
    // Writes one "%s %d\n" line (name, memory size in bytes) per cached
    // texture to an open file, largest first.
    virtual void WriteList(File& file) = 0;
};
TM_TYPE_NAME("class tm::ITextureCache", ITextureCache)

}  // namespace mirel::tm
