// The host's start-up: folders, settings seeding, skin mounts and the
// application's creation.
#include "ZEMOHost/Startup.h"

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/Paths.h"
#include "Core/TerminalReport.h"
#include "Engine/TextureCache/SplashImage.h"
#include "FIO/SetAside.h"
#include "FIO/VFS.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/HostContext.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "PangoText/PangoFont.h"
#include "Periphery/Cookie.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

namespace mirel::zemo {

namespace {

std::string Text(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Anything at the path, a link included.
bool IsThere(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

void AddExistingFolder(std::vector<tm::shared_ptr<tm::FSFilter>>& list, const std::string& path) {
    if (!IsFolder(path)) return;
    tm::shared_ptr<tm::FSFilter> filter = tm::CreateWin32Filter(tm::TDesC8(path.c_str()));
    if (filter) list.push_back(filter);
}

std::vector<std::string> SplitPieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The whole file; false, with the system's reason in `why`, when it cannot be
// read or is not a plain file (a pipe does not hold the open).
bool ReadWhole(const std::string& path, std::string& text, std::string& why) {
    const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(in, F_SETFL, 0) != 0) {
        why = "not a plain file";
        ::close(in);
        return false;
    }
    text.clear();
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(in, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(n));
    if (n < 0) why = std::strerror(errno);
    ::close(in);
    return n == 0;
}

bool ReadWhole(const std::string& path, std::string& text) {
    std::string why;
    return ReadWhole(path, text, why);
}

// Writes the file with owner-only access in one step: a new private file
// beside it, renamed over it, so nothing that stands at the name (a link, a
// pipe) is written through. Why it failed (the system's reason); empty when written.
std::string WritePrivate(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const int out = ::mkstemp(temporary.data());  // mode 0600
    if (out < 0) return std::strerror(errno);
    int error = 0;
    for (size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    if (::fsync(out) != 0 && error == 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) return std::string();
    if (error == 0) error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
}

// Copies one file with owner-only access. Why it failed (a missing source
// too); empty when copied.
std::string CopyPrivate(const std::string& from, const std::string& to) {
    std::string text;
    std::string why;
    if (!ReadWhole(from, text, why)) return why;
    return WritePrivate(to, text);
}

// Why the file is not a settings document, in the viewer's words: it cannot
// be read, it does not parse, it has no top element "Settings" or one that
// holds nothing; empty when it is one. The parser's own code goes to the log
// only (empty when the document parsed).
struct XmlDamage {
    std::string why;
    std::string parser;
};

XmlDamage FindXmlDamage(const std::string& path) {
    std::string text;
    if (!ReadWhole(path, text)) return {"it cannot be read", std::string()};
    tm::EmptyObjectsFactory factory;
    tm::XmlReaderBase reader(tm::TDesC8(text.data(), int32_t(text.size())), factory);
    tm::CStringA problem;
    const tinyxml2::XMLElement* settings = reader.FindDocumentElement("Settings", problem);
    if (!settings) return {problem.CStr(), reader.ParserError().CStr()};
    if (!settings->FirstAttribute() && !settings->FirstChildElement()) return {"its Settings element is empty", ""};
    return {};
}

// A read-only settings file of the folder that does not parse, said as the
// reason start-up cannot go on (the settings loader throws the parser's own
// words, which its log line keeps); empty when both parse.
std::string UnparsedReadOnlyFile(const std::string& folder) {
    for (const char* name : {"SettingsRO.xml", "SettingsRO_dev.xml"}) {
        const std::string path = folder + "/" + name;
        if (!IsThere(path)) continue;
        if (const XmlDamage damage = FindXmlDamage(path); !damage.parser.empty())
            return path + " cannot be read (" + damage.why + ")";
    }
    return std::string();
}

// Whether both files can be read and hold the same bytes.
bool SameContent(const std::string& first, const std::string& second) {
    std::string a;
    std::string b;
    return ReadWhole(first, a) && ReadWhole(second, b) && a == b;
}

// Why what stands at the read-only copy is not a plain file to read: "it is
// a link", "it is a folder", "it is not a plain file"; empty for a plain file
// and for nothing there (or nothing that can be looked at).
std::string NotAPlainFile(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::string();
    if (S_ISLNK(info.st_mode)) return "it is a link";
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    return "it is not a plain file";
}

// The owner of a plain file that is another user's, for the line that says
// so; empty for the user's own file.
std::string ForeignOwner(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return std::string();
    return "it belongs to user " + std::to_string(info.st_uid);
}

// The read-only copy `readOnly` becomes the program folder's `seed`. What
// stands there and may not be written over (a link, a folder, a pipe, or
// another user's file, `damage` saying which) is set aside first as
// "SettingsRO.xml.bad", earlier copies moving on, never followed or
// removed; the user's own plain file is replaced. The line that says what
// happened comes once the copy is there (a warning: the start goes on), or
// the failure says it; `damage` empty says nothing on success. Why it failed,
// for "start-up failed: "; empty when copied.
std::string ReplaceReadOnlyCopy(const std::string& seed, const std::string& readOnly, const std::string& folder,
                                const std::string& damage, bool setAside) {
    const std::string aside = Text(tm::SetAsideName(tm::TDesC8(readOnly.c_str()), 0));
    if (setAside) {
        tm::CStringA why;
        if (!tm::SetAsideFile(tm::TDesC8(readOnly.c_str()), why))
            return readOnly + " is damaged (" + damage + ") and cannot be set aside (" + why.CStr() + ")";
    }
    if (const std::string why = CopyPrivate(seed, readOnly); !why.empty())
        return "cannot copy " + seed + " into " + folder + " (" + why + ")" +
               (setAside ? "; " + readOnly + " was set aside as " + aside : std::string());
    if (setAside)
        TMREPORT(tm::LogWarning, readOnly, " is damaged (", damage, "); set aside as ", aside,
                 " and seeded again from ", seed);
    else if (!damage.empty())
        TMREPORT(tm::LogWarning, readOnly, " is damaged (", damage, "); seeded again from ", seed);
    return std::string();
}

// Makes the settings folder private; why it cannot be had otherwise.
std::string MakeSettingsFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "the settings folder " + folder + " cannot be made (" + std::strerror(errno) + ")";
    if (!IsFolder(folder)) return "the settings folder " + folder + " is not a folder";
    ::chmod(folder.c_str(), 0700);
    return std::string();
}

// A seed holds its secrets in the clear: a protected text is read as it is.
struct SeedConvertStrategy : tm::private_xml_reader::DefaultConvertStrategy {
    using DefaultConvertStrategy::Convert;
    void Convert(const M::Member<tm::CStringA>& member, const tm::TDesC8& text) const { *member.value = tm::CStringA(text); }
};

// The back-end client's seed goes through its own record, so that its
// secrets are stored protected from the first copy on. A seed that does not
// read, or a key that cannot be had, leaves a plain copy.
bool SeedProtocolSettings(const std::string& from, const std::string& to) {
    std::string seed;
    if (!ReadWhole(from, seed)) return false;
    try {
        tm::EmptyObjectsFactory factory;
        tm::XmlReaderBase reader(tm::TDesC8(seed.data(), int32_t(seed.size())), factory);
        orb::HaldenSettings settings;
        if (tinyxml2::XMLElement* root = reader.FindFirstElement("Settings")) {
            tm::private_xml_reader::Cursor<SeedConvertStrategy> cursor(reader, root);
            settings.Serialize(cursor);
            cursor.ResolveReferences();
        }
        tm::XmlWriter writer;
        tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("Settings"));
        settings.Serialize(cursor);
        writer.WriteDeferred(cursor, nullptr);
        const tm::CStringA text = writer.Print();
        return WritePrivate(to, std::string(text.Ptr(), size_t(text.Length()))).empty();
    } catch (const tm::Exception& e) {
        TMLOG(tm::LogWarning, "seeding ", from.c_str(), " as it is: ", e.Message());
    }
    return WritePrivate(to, seed).empty();
}

}  // namespace

std::vector<tm::shared_ptr<tm::FSFilter>> CollectResolutionFolders(const std::string& base,
                                                                   const tm::Resolution& resolution) {
    const std::string id = Text(resolution.Id);
    const std::string mode = Text(resolution.ModeId);
    std::vector<tm::shared_ptr<tm::FSFilter>> list;
    AddExistingFolder(list, base + "/Common");
    AddExistingFolder(list, base + "/" + mode);
    AddExistingFolder(list, base + "/" + id);
    AddExistingFolder(list, base + "/" + id + "x" + mode);
    if (id != "1920x1080") {
        AddExistingFolder(list, base + "/1920x1080");
        AddExistingFolder(list, base + "/1920x1080x3D");
    }
    return list;
}

FiltersCustomizator::FiltersCustomizator(const tm::shared_ptr<tm::FileSystem>& fileSystem, const std::string& root,
                                         const ZEMOSettings& settings)
    : m_FileSystem(fileSystem),
      m_Root(root),
      m_ProductFolder(Text(settings.ProductFolder)),
      m_SkinId(Text(settings.SkinId)),
      m_Resolution(settings.GetCurrentResolution()) {
    for (const std::string& piece : SplitPieces(m_ProductFolder)) AddFolderSet("/Products/" + piece + "/Skins", false);
    if (!m_SkinId.empty()) AddFolderSet("/Skins/" + m_SkinId, false);
    std::vector<tm::shared_ptr<tm::FSFilter>> data;
    AddExistingFolder(data, m_Root + "/Skins/Data");
    for (const auto& filter : data) m_FileSystem->AddFilter(filter, 0, tm::TDesC8(""));
}

void FiltersCustomizator::AddFolderSet(const std::string& path, bool atFront) {
    std::vector<tm::shared_ptr<tm::FSFilter>> list = CollectResolutionFolders(m_Root + path, m_Resolution);
    if (!atFront) {
        for (const auto& filter : list) m_FileSystem->AddFilter(filter, 0, tm::TDesC8(""));
        return;
    }
    std::reverse(list.begin(), list.end());
    m_Front.insert(m_Front.begin(), list.begin(), list.end());
    for (const auto& filter : list) m_FileSystem->AddFilterFirst(filter, 0, tm::TDesC8(""));
}

void FiltersCustomizator::SetExtraFolders(const std::vector<tm::CStringA>& names) {
    for (const auto& filter : m_Front) m_FileSystem->RemoveFilter(filter.get());
    m_Front.clear();
    for (const tm::CStringA& nameText : names) {
        const std::string name = Text(nameText);
        // A name is one folder level: nothing that climbs out of the skin.
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
            TMLOG(tm::LogError, "skin folder name refused: ", name.c_str());
            continue;
        }
        for (const std::string& piece : SplitPieces(m_ProductFolder)) {
            if (!m_SkinId.empty()) AddFolderSet("/Skins/" + m_SkinId + "/" + name, true);
            AddFolderSet("/Products/" + piece + "/Skins/" + name, true);
        }
        if (!m_SkinId.empty()) AddFolderSet("/Skins/" + name, true);
    }
}

std::string SeedSettingsFolder(const std::string& programFolder, const std::string& settingsFolder) {
    if (!IsThere(programFolder + "/SettingsRO.xml")) return std::string();
    const std::string failure = MakeSettingsFolder(settingsFolder);
    if (!failure.empty()) {
        TMLOG(tm::LogError, "cannot seed the settings: ", failure);
        return failure;
    }
    const std::string readOnly = settingsFolder + "/SettingsRO.xml";
    std::string damage = NotAPlainFile(readOnly);
    if (damage.empty()) damage = ForeignOwner(readOnly);
    if (const std::string why =
            ReplaceReadOnlyCopy(programFolder + "/SettingsRO.xml", readOnly, settingsFolder, damage, !damage.empty());
        !why.empty())
        return why;
    CopyPrivate(programFolder + "/Settings.xml", settingsFolder + "/Settings.xml");  // a missing seed is fine
    SeedProtocolSettings(programFolder + "/HaldenSettings.xml", settingsFolder + "/HaldenSettings.xml");
    return std::string();
}

StartupFolders StartupFolders::Compute(const std::string& programFolder, const std::vector<std::string>& args) {
    StartupFolders folders;
    folders.Program = programFolder;
    folders.Resource = IsFolder(programFolder + "/Skins") ? programFolder : std::string();
    const std::string appData = Text(tm::GetAppDataFolder());
    folders.Settings = appData + "/Mirel";
    if (!appData.empty()) {
        const bool reset = std::find(args.begin(), args.end(), "reset") != args.end();
        const std::string readOnly = folders.Settings + "/SettingsRO.xml";
        const std::string seed = programFolder + "/SettingsRO.xml";
        if (reset || !IsThere(readOnly)) {
            folders.Failure = SeedSettingsFolder(programFolder, folders.Settings);
        } else if (const std::string kind = NotAPlainFile(readOnly); !kind.empty()) {
            // Not read through, nor written over: set aside, then seeded again.
            if (IsThere(seed)) folders.Failure = ReplaceReadOnlyCopy(seed, readOnly, folders.Settings, kind, true);
        } else if (const XmlDamage damage = FindXmlDamage(readOnly);
                   !damage.why.empty() && IsThere(seed) && !SameContent(seed, readOnly)) {
            // A read-only copy holds nothing of the viewer's: it is seeded
            // again, as a reset does; another user's is set aside first.
            if (!damage.parser.empty()) TMLOG(tm::LogInfo, readOnly, ": ", damage.parser);
            const std::string owner = ForeignOwner(readOnly);
            folders.Failure =
                ReplaceReadOnlyCopy(seed, readOnly, folders.Settings,
                                    owner.empty() ? damage.why : damage.why + "; " + owner, !owner.empty());
        }
        // Said once: each save and sign-in would fail there without a word.
        if (folders.Failure.empty() && IsFolder(folders.Settings) &&
            ::faccessat(AT_FDCWD, folders.Settings.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            TMREPORT(tm::LogError, "the settings folder ", folders.Settings,
                     " cannot be written: the settings and the sign-in will not be kept");
    }
    folders.Temp = Text(tm::GetTempFolder());
    folders.CheckRun = std::find(args.begin(), args.end(), "--check") != args.end();
    return folders;
}

tm::shared_ptr<ZEMO> InitApp(IHostWindow& window, const tm::shared_ptr<tm::NetworkManager>& network,
                             const tm::shared_ptr<tm::ITimerManager>& timers, const StartupFolders& folders) {
    try {
        TMLOG(tm::LogInfo, "resource path : ", folders.Resource.c_str());
        TMLOG(tm::LogInfo, "settings path: ", folders.Settings.c_str());
        TMLOG(tm::LogInfo, "temp path: ", folders.Temp.c_str());
        if (!folders.Failure.empty()) {
            TMREPORT(tm::LogError, "start-up failed: ", folders.Failure);
            return nullptr;
        }
        // Without "Skins" beside the program the mounts would start at "/".
        if (folders.Resource.empty()) {
            TMREPORT(tm::LogError, "start-up failed: no Skins folder beside the program in ", folders.Program.c_str());
            return nullptr;
        }
        if (const std::string failure = MakeSettingsFolder(folders.Settings); !failure.empty()) {
            TMREPORT(tm::LogError, "start-up failed: ", failure);
            return nullptr;
        }
        tm::shared_ptr<tm::FSFilter> settingsFilter = tm::CreateWin32Filter(tm::TDesC8(folders.Settings.c_str()));
        if (!settingsFilter) {
            TMREPORT(tm::LogError, "start-up failed: no settings folder ", folders.Settings.c_str());
            return nullptr;
        }
        ObjectsFactory factory(nullptr);
        tm::shared_ptr<ZEMOSettings> settings;
        try {
            settings = LoadSettings(*settingsFilter, true, factory);
        } catch (const tm::Exception&) {
            if (const std::string unparsed = UnparsedReadOnlyFile(folders.Settings); !unparsed.empty()) {
                TMREPORT(tm::LogError, "start-up failed: ", unparsed);
                return nullptr;
            }
            throw;
        }
        if (!settings) return nullptr;

        int32_t width = 0;
        int32_t height = 0;
        window.GetClientSize(width, height);
        settings->ChooseResolution(width, height);
        const tm::Resolution resolution = settings->GetCurrentResolution();
        const ViewRect viewport = FitToAspect(width, height, resolution.LogicalSize.x, resolution.LogicalSize.y);
        const uintptr_t renderWindow = window.CreateRenderWindow(viewport);
        if (!renderWindow) {
            TMREPORT(tm::LogError, "start-up failed: the render window could not be made");
            return nullptr;
        }

        HostContext context;
        context.RenderWindow = renderWindow;
        context.FetchingBrowser = folders.CheckRun;
        context.SettingsFolder = settingsFilter;
        tm::shared_ptr<tm::FileSystem> skin = tm::make_shared<tm::FileSystem>();
        tm::shared_ptr<FiltersCustomizator> mounts(new FiltersCustomizator(skin, folders.Resource, *settings));
        context.ExtraFolders = tm::MakeStaticFunction<void, const std::vector<tm::CStringA>&>(
            [mounts](const std::vector<tm::CStringA>& names) { mounts->SetExtraFolders(names); });
        context.SkinFileSystem = skin;
        context.SkinFileSystem2 = skin;
        // The logger made it private, or said on the terminal why there is
        // none: then the caches stay in memory.
        if (!folders.Temp.empty()) {
            ::mkdir(folders.Temp.c_str(), 0700);
            context.TempFolder = tm::CreateWin32Filter(tm::TDesC8(folders.Temp.c_str()));
            context.TempFolder2 = tm::CreateWin32Filter(tm::TDesC8(folders.Temp.c_str()));
        }
        context.SecondFileSystem = tm::make_shared<tm::FileSystem>();

        if (network) {
            network->SetSettings(tm::shared_ptr<tm::Cookie>(new tm::Cookie(settingsFilter, "cookie.txt")));
            context.NetworkManager = network;
        }
        tm::shared_ptr<tm::PangoCache> fonts(new tm::PangoCache());
        context.FontFactory = tm::shared_ptr<tm::IFontFactory>(new tm::PangoFontFactory(skin, fonts));

        tm::shared_ptr<tm::Renderer> renderer =
            window.CreateRenderer(renderWindow, skin, int32_t(settings->GLES_tmp_buffer_size));
        if (!renderer) {
            TMREPORT(tm::LogError, "start-up failed: no renderer for the window");
            return nullptr;
        }
        tm::ShowSplashImage("Splash.png", *renderer, *skin);

        tm::shared_ptr<ZEMO> app(new ZEMO(renderer, timers, viewport.Width(), viewport.Height(), context,
                                          settings->SkinId, resolution));
        if (!app->Init()) {
            TMREPORT(tm::LogError, "start-up failed: the application did not start");
            return nullptr;
        }
        return app;
    } catch (const tm::Exception& error) {
        TMREPORT(tm::LogError, "start-up failed: ", error.Message());
    } catch (const std::exception& error) {
        TMREPORT(tm::LogError, "start-up failed: ", error.what());
    } catch (...) {
        TMREPORT(tm::LogError, "start-up failed: unknown exception");
    }
    return nullptr;
}

}  // namespace mirel::zemo
