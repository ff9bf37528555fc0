// Loading and writing the settings files.

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TerminalReport.h"
#include "FIO/VFS.h"
#include "Graphics/MaterialVariantSerializator.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <exception>
#include <string>
#include <tinyxml2.h>

namespace mirel::zemo {

namespace {

using Cursor = tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy>;

constexpr const char* kRootName = "Settings";
constexpr const char* kReadOnlyFile = "SettingsRO.xml";
constexpr const char* kDevelopmentFile = "SettingsRO_dev.xml";
constexpr const char* kReadWriteFile = "Settings.xml";
// Used here for the messages alone: SetAside is given just the original name and does the move
// itself.
constexpr const char* kSetAsideFile = "Settings.xml.bad";

tm::shared_ptr<tm::MaterialVariantSerializator> NewVariants() {
    return tm::make_shared<tm::MaterialVariantSerializator>();
}

// The view walks the whole element first and references are resolved last, once everything they
// may point to has been read.
template <class View>
void ReadElement(tm::XmlReaderBase& reader, tinyxml2::XMLElement* root, View& view) {
    Cursor cursor(reader, root);
    view.Serialize(cursor);
    cursor.ResolveReferences();
}

}  // namespace

// The read-only keys go into the record before the read-write file is tried, so a default file
// written on first start comes from a record that already has them. LoadRWSettings takes the
// pointer by reference and may put another record in it, so the pointer must not be copied before
// that call returns.
tm::shared_ptr<ZEMOSettings> LoadSettings(tm::FSFilter& folder, bool repair, tm::IObjectsFactory& factory) {
    tm::shared_ptr<ZEMOSettings> settings = tm::make_shared<ZEMOSettings>();
    LoadROSettings(*settings, folder, factory);
    LoadRWSettings(settings, folder, factory, repair);
    return settings;
}

// Both files are read into the same record, the development file second, so for a key present in
// both its value is the one that stays.
void LoadROSettings(ZEMOSettings& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory) {
    TMLOG(tm::LogInfo, "LoadROSettings");
    ReadROSettingsFile(settings, folder, factory, kReadOnlyFile);
    if (folder.Exists(kDevelopmentFile)) ReadROSettingsFile(settings, folder, factory, kDevelopmentFile);
}

// A file that cannot be opened is passed over silently and leaves the record as it was. Nothing is
// caught here, so an exception from the parser goes on to the caller of LoadROSettings.
void ReadROSettingsFile(ZEMOSettings& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory,
                        const tm::TDesC8& name) {
    tm::shared_ptr<tm::File> file = folder.OpenFile(name, tm::FSFilter::OpenExisting, tm::FSFilter::AccessRead);
    if (!file) return;
    tm::shared_ptr<tm::MaterialVariantSerializator> variants = NewVariants();
    tm::XmlReaderBase reader(*file, factory, tm::TDesC8(), variants.get());
    // A malformed document throws; one of another shape reads nothing.
    tinyxml2::XMLElement* root = reader.FindFirstElement(kRootName);
    if (!root) {
        TMREPORT(tm::LogWarning, folder.GetFullPath(name), " has no Settings element; its keys are not read");
        return;
    }
    ZEMOSettingsReadOnly view(&settings);
    ReadElement(reader, root, view);
}

namespace {

// The record runs on its defaults (the read-only keys read) and never
// replaces the file it could not read.
void KeepUnread(tm::shared_ptr<ZEMOSettings>& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory,
                bool fresh) {
    // A read that failed halfway may already have stored some values. With fresh set they are
    // dropped by starting from a new record and reading the read-only keys again.
    if (fresh) {
        settings = tm::make_shared<ZEMOSettings>();
        LoadROSettings(*settings, folder, factory);
    }
    // Set last, on the record the caller ends up with; set earlier, it would be lost when the
    // record is replaced above. SaveRWSettings tests it and refuses to write.
    settings->KeepReadWriteFile = true;
}

}  // namespace

// A missing file is created from the current record, and one that cannot be opened is left alone
// and locked against saving. One that opens but cannot be read is moved away. With repair set, the
// move is followed by a full reload into a new record, so callers must use the pointer as it
// stands after the call.
void LoadRWSettings(tm::shared_ptr<ZEMOSettings>& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory,
                    bool repair) {
    TMLOG(tm::LogInfo, "LoadRWSettings");
    if (!folder.Exists(kReadWriteFile)) {
        TMLOG(tm::LogInfo, "ZEMOSettingsProvider::Load: rw settings file not found, creating default");
        SaveRWSettings(*settings, folder);
        return;
    }
    tm::shared_ptr<tm::File> file = folder.OpenFile(kReadWriteFile, tm::FSFilter::OpenExisting, tm::FSFilter::AccessRead);
    if (!file) {
        TMREPORT(tm::LogError, folder.GetFullPath(kReadWriteFile), " cannot be read (",
                 tm::WhyUnreadable(folder.GetFullPath(kReadWriteFile)),
                 "); it is kept as it is and not written: the settings are the defaults this run");
        // No fresh record is needed, since nothing from this file has reached the present one.
        KeepUnread(settings, folder, factory, false);
        return;
    }
    const tm::CStringA path = folder.GetFullPath(kReadWriteFile);
    // Why, in the viewer's words; the parser's own code goes to the log only.
    std::string failure;
    std::string detail;
    try {
        tm::shared_ptr<tm::MaterialVariantSerializator> variants = NewVariants();
        tm::XmlReaderBase reader(*file, factory, tm::TDesC8(), variants.get());
        // A document of another shape is no settings file either.
        tm::CStringA problem;
        tinyxml2::XMLElement* root = reader.FindDocumentElement(kRootName, problem);
        if (root) {
            // Success is the one way out of the try block by return; a missing root or an
            // exception goes on to the handling below.
            ZEMOSettingsReadWrite view(settings.get());
            ReadElement(reader, root, view);
            return;
        }
        failure = problem.CStr();
        detail = reader.ParserError().CStr();
    } catch (const tm::Exception& e) {
        detail = e.Message();
    } catch (const std::exception& e) {
        detail = e.what();
    } catch (...) {
        detail = "unknown exception";
    }
    // Releases this function's hold on the file before SetAside moves it; an open handle can block
    // a rename on some platforms.
    file.reset();
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    // Still empty after an exception, because the catch blocks fill in the detail alone.
    if (failure.empty()) failure = "a setting in it cannot be read";
    if (!detail.empty()) TMLOG(tm::LogInfo, path, ": ", detail);
    // Kept for a look instead of deleted, beside the copies set aside before;
    // a later save writes a new file.
    tm::CStringA why;
    if (!folder.SetAside(kReadWriteFile, why)) {
        TMREPORT(tm::LogError, path, " cannot be read (", failure, ") nor moved to ", kSetAsideFile, " (", why,
                 "); it is kept as it is and not written: the settings are the defaults this run");
        KeepUnread(settings, folder, factory, repair);
        return;
    }
    // Handled: the client goes on with the defaults.
    TMREPORT(tm::LogWarning, path, " cannot be read (", failure, "); set aside as ", kSetAsideFile,
             ": the settings start again from the defaults");
    if (!repair) return;
    // The bad file has been moved, so the nested load normally finds none and writes a default
    // one. Passing false for repair keeps the recursion to one level even if that load fails too.
    settings = LoadSettings(folder, false, factory);
    // If the nested load had to set KeepReadWriteFile, this call writes nothing.
    SaveRWSettings(*settings, folder);
}

// The whole document is built as text in memory before the disk is touched, so a setting that
// fails to serialize leaves the existing file intact. False means nothing was saved: the file is
// being kept, serialization threw a tm::Exception, or the write failed.
bool SaveRWSettings(ZEMOSettings& settings, tm::FSFilter& folder) {
    if (settings.KeepReadWriteFile) {
        TMLOG(tm::LogWarning, "SaveRWSettings: ", kReadWriteFile, " could not be read and is kept; not saved");
        return false;
    }
    tm::CStringA text;
    try {
        tm::shared_ptr<tm::MaterialVariantSerializator> variants = NewVariants();
        tm::XmlWriter writer(variants.get());
        tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement(kRootName));
        ZEMOSettingsReadWrite view(&settings);
        view.Serialize(cursor);
        // Must come after Serialize and before Print, or what was deferred would be absent from
        // the text.
        writer.WriteDeferred(cursor, variants.get());
        text = writer.Print();
    } catch (const tm::Exception& e) {
        TMLOG(tm::LogError, "SaveRWSettings: ", e.Message(), "; ", kReadWriteFile, " was not changed");
        return false;
    }
    if (folder.WriteFileAtomic(kReadWriteFile, text)) return true;
    TMLOG(tm::LogError, "SaveRWSettings: cannot write ", kReadWriteFile, "; the previous file is kept");
    return false;
}

}  // namespace mirel::zemo
