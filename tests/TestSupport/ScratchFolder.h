#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes; files are read and written by relative name.
//
//     ScratchFolder folder;
//     folder.Write("skins_list.xml", "<Skins><Skin>Adult</Skin></Skins>");
//     auto filter = folder.Filter();  // a tm::Win32Filter over it

#include "Core/String.h"
#include "FIO/VFS.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdlib.h>
#include <string>

namespace mirel {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Root = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_Root.empty()) std::filesystem::remove_all(m_Root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsValid() const { return !m_Root.empty(); }
    const std::string& Root() const { return m_Root; }
    std::string Path(const std::string& name) const { return m_Root + "/" + name; }

    void Write(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // The file's bytes; empty when it does not exist.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    // A host-folder mount over the folder.
    tm::shared_ptr<tm::Win32Filter> Filter() const { return tm::CreateWin32Filter(tm::TDesC8(m_Root.c_str())); }

private:
    std::string m_Root;
};

// A folder mount whose files cannot be renamed over others, as on a disk that
// refuses the write: every one-step write (WriteFileAtomic) fails there.
class NoReplaceFilter final : public tm::Win32Filter {
public:
    using Win32Filter::Win32Filter;
    bool RenameReplacing(const tm::TDesC8&, const tm::TDesC8&) override { return false; }
};

}  // namespace mirel
