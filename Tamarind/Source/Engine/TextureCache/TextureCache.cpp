/*
 * Keeps textures by name and creates them from image files on request. Names enter the map only
 * through Add, and a name can carry texture parameters after a ':' behind the file path. The same
 * names later serve to reload the images into the existing textures. ReleaseUnused first drops
 * entries that only the cache still holds, then writes the remaining names and their sizes to a
 * list file.
 */
#include "Engine/TextureCache/TextureCache.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirel::tm {
namespace {

// Collects what is written, so the list reaches the disk in one atomic write.
class TextFile final : public File {
public:
    // Nothing can be read back through this interface and seeking is refused. Writes only append,
    // so the position always equals the size.
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* data, uint32_t count) override {
        text.Append(TDesC8(static_cast<const char*>(data), int32_t(count)));
        return count;
    }
    uint32_t GetSize() override { return uint32_t(text.Length()); }
    bool Seek(int32_t, int) override { return false; }
    uint32_t Tell() override { return GetSize(); }
    CStringA GetPath() override { return CStringA(TextureCache::kListFileName); }

    CStringA text;
};

// A reader of the image file at `path`; null (logged) when the file cannot be
// opened or decoded.
shared_ptr<ImageReader> OpenImage(FSFilter* fileSystem, const TDesC8& path) {
    // A null file system is treated like a missing file, with the same log line.
    shared_ptr<FileInMemory> file = fileSystem ? fileSystem->OpenFileInMemory(path) : nullptr;
    if (!file) {
        TMLOG(LogError, "TextureCache: File not found ", path);
        return nullptr;
    }
    shared_ptr<ImageReader> reader = ReadImage(file);
    if (!reader) TMLOG(LogError, "TextureCache: Image can't be loaded", path);
    return reader;
}

}  // namespace

TextureCache::TextureCache(const shared_ptr<Renderer>& renderer, const shared_ptr<FSFilter>& readFileSystem,
                           const shared_ptr<FSFilter>& writeFileSystem)
    : m_Renderer(renderer), m_ReadFileSystem(readFileSystem), m_WriteFileSystem(writeFileSystem) {
    TMCHECKM(m_Renderer, "renderer");
}

TextureCache::~TextureCache() = default;

// An existing name gets the new texture in place of the old one. A null texture is ignored and
// does not clear the entry; the last two arguments have no effect here.
void TextureCache::Add(const TDesC8& name, const shared_ptr<Texture>& texture, const shared_ptr<FileInMemory>&,
                       int32_t) {
    if (!texture) return;
    const auto it = m_Entries.find(name);
    if (it != m_Entries.end())
        it->second = texture;
    else
        m_Entries.emplace(CStringA(name), texture);
}

void TextureCache::Remove(const shared_ptr<Texture>& texture) {
    // Every name that holds it goes, so none keeps a texture its user gave up.
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        // The erase call returns the next entry, so the iterator advances only in the other
        // branch.
        if (it->second == texture)
            it = m_Entries.erase(it);
        else
            ++it;
    }
}

void TextureCache::Remove(const TDesC8& name) {
    const auto it = m_Entries.find(name);
    if (it != m_Entries.end()) m_Entries.erase(it);
}

shared_ptr<Texture> TextureCache::Find(const TDesC8& name) {
    const auto it = m_Entries.find(name);
    return it != m_Entries.end() ? it->second : nullptr;
}

// A miss loads the texture but does not store it: until Add is called for the name, each further
// request reads the file again and gives a separate texture.
shared_ptr<Texture> TextureCache::GetTexture(const TDesC8& name) {
    const auto it = m_Entries.find(name);
    if (it != m_Entries.end()) return it->second;
    return GetUnchachedTexture(name);
}

shared_ptr<Texture> TextureCache::GetUnchachedTexture(const TDesC8& name) {
    // For "icon.png:p" the head "icon.png" is opened and the tail "p" is parsed on top of the
    // renderer's defaults. With an empty tail the defaults stand.
    const SplitResult parts = Split(name, ':');
    TextureParameters parameters = m_Renderer->GetDefaultTextureParameters();
    if (parts.tail.Length() > 0) parameters.Parse(parts.tail);
    const shared_ptr<ImageReader> reader = OpenImage(m_ReadFileSystem.get(), parts.head);
    if (!reader) return nullptr;
    return m_Renderer->CreateTextureFromSource(reader, parameters, nullptr);
}

void TextureCache::ReinitAll() {
    for (const auto& [name, texture] : m_Entries) ReinitTexture(texture, name);
}

// Loads the image again into the same texture object, so its holders need no new pointer. Only the
// path part of the name is used, and a file that cannot be opened or decoded leaves the texture as
// it was.
void TextureCache::ReinitTexture(const shared_ptr<Texture>& texture, const TDesC8& name) {
    Texture2D* view = texture ? texture->AsTexture2D() : nullptr;
    if (!view) return;
    const shared_ptr<ImageReader> reader = OpenImage(m_ReadFileSystem.get(), Split(name, ':').head);
    if (reader) view->Init(*m_Renderer, reader);
}

void TextureCache::RemoveUnused() {
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        // A count of 1 means that the map's own reference is the last one. The null test must come
        // first, and it also clears out empty entries.
        if (!it->second || it->second->GetRefCount() == 1)
            it = m_Entries.erase(it);
        else
            ++it;
    }
}

void TextureCache::ReleaseUnused() {
    // Comes before the list is written, so the list names only textures that are still in use.
    RemoveUnused();
    if (m_WriteFileSystem) WriteListFile();
}

void TextureCache::WriteList(File& file) {
    // Holds pointers to the map's keys instead of copies, so the map must not change until the
    // list is written.
    std::vector<std::pair<const CStringA*, int32_t>> sizes;
    sizes.reserve(m_Entries.size());
    for (const auto& [name, texture] : m_Entries) {
        Texture2D* view = texture ? texture->AsTexture2D() : nullptr;
        // Textures that are not 2D are listed with size 0 and therefore sink to the end.
        sizes.emplace_back(&name, view ? view->GetMemorySize() : 0);
    }
    // Largest first, and equal sizes keep the map's order: 10, 40, 10 becomes 40, 10, 10 with the
    // two tens in their old order.
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    CStringA line;
    for (const auto& [name, size] : sizes) {
        // The %S placeholder takes a pointer to the string object, which is what the pairs hold.
        line.Format(TDesC8("%S %d\n"), name, size);
        file.Write(line.Ptr(), uint32_t(line.Length()));
    }
}

// Returns false without a write file system, silently, and after a failed write, which is logged.
bool TextureCache::WriteListFile() {
    if (!m_WriteFileSystem) return false;
    shared_ptr<TextFile> list(new TextFile());
    WriteList(*list);
    if (m_WriteFileSystem->WriteFileAtomic(kListFileName, list->text)) return true;
    TMLOG(LogError, "TextureCache: cannot write ", kListFileName, ", the previous list is kept");
    return false;
}

}  // namespace mirel::tm
