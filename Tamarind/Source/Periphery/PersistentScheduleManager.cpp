/*
 * Keeps a schedule of named callbacks that outlives the process, stored as XML. The constructor
 * loads it, and changes made through the public methods are written back at once. Entries are
 * keyed by time, and FireCallbacks takes at most one due entry per call, so it has to be called
 * again and again. Entries hold a listener's name, not its callback: listeners are not saved and
 * must be registered in each run before their entries come due.
 */
#include "Periphery/PersistentScheduleManager.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Time.h"
#include "FIO/VFS.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <exception>
#include <utility>
#include <vector>

namespace mirel::tm {

namespace {

TDesC8 BehaviorToText(int32_t behavior) {
    switch (behavior) {
        case ScheduleFireOnce:
            return "fire_once";
        case ScheduleDontFireIfMissed:
            return "dont_fire_if_missed";
        default:
            return "Unknown";
    }
}

// Any text but the one tested reads as fire once. That includes "Unknown", so a number
// BehaviorToText has no name for comes back from the file as ScheduleFireOnce.
int32_t BehaviorFromText(const TDesC8& text) {
    return text == TDesC8("dont_fire_if_missed") ? ScheduleDontFireIfMissed : ScheduleFireOnce;
}

using ItemList = ISerializator::StdContainer<std::vector<PersistentScheduleItem>>;

// The root's "Item" children.
ISerializator::Member<> ItemsDescriptor() { return MakeDescriptor(TDesC8(), 0, "Item"); }

// A failure's text for one log line: without the line feeds that end it.
TDesC8 TrimmedLine(const CStringA& text) {
    // Cuts only at the end: "bad tag\r\n" goes from length 9 to 7, while line feeds inside the
    // text stay.
    int32_t length = text.Length();
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    return text.Des().Left(length);
}

}  // namespace

// Load and Save both go through this method, so the names here are the file format. A renamed
// member no longer matches schedules already on disk.
void PersistentScheduleItem::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Time", Time));
    serializator.Process(MakeEnumMember("Behavior", Behavior, &BehaviorToText, &BehaviorFromText));
    serializator.Process(MakeMember("Listener", Listener));
    serializator.Process(MakeMember("Argument", Argument));
}

PersistentScheduleManager::PersistentScheduleManager(const shared_ptr<FSFilter>& fileSystem, const TDesC8& path)
    : m_FileSystem(fileSystem), m_Path(path) {
    TMCHECKM(m_FileSystem);
    Load();
}

// Writes once more although changes were saved as they came, which gives an earlier failed write
// another try.
PersistentScheduleManager::~PersistentScheduleManager() { Save(); }

void PersistentScheduleManager::RegisterListener(Callback callback, const CStringA& listener) {
    // emplace keeps the first callback registered under a name; a later one for the same name is
    // ignored.
    m_Listeners.emplace(listener, std::move(callback));
}

void PersistentScheduleManager::FireCallbacks() {
    if (m_Entries.empty()) return;
    const auto first = m_Entries.begin();
    // The first entry is the earliest, so if it is not due, none is. With entries at 100 and 200
    // and the time at 150, one call fires the first and the next call returns here.
    if (first->first > UtcTime(UnixTimeNow())) return;
    // Copied, because the erase below ends the life of the map's own entry.
    const Entry entry = first->second;
    m_Entries.erase(first);
    // Saved before the callback runs, so an entry whose callback throws or ends the process is not
    // fired again after a restart. It also means that an entry with an unregistered listener is
    // used up.
    Save();
    const auto found = m_Listeners.find(entry.listener);
    if (found == m_Listeners.end()) {
        TMLOG(LogWarning, "PersistentScheduleManager::FireCallbacks: listener \"", entry.listener, "\" not registered");
        return;
    }
    // A copy: the callback may register listeners. An empty one throws std::bad_function_call.
    const Callback callback = found->second;
    callback(entry.argument);
}

void PersistentScheduleManager::Schedule(const CStringA& listener, UtcTime time, int32_t behavior,
                                         const CStringA& argument) {
    if (Add(listener, time, behavior, argument)) Save();
}

void PersistentScheduleManager::Unschedule(const CStringA& listener, UtcTime time) {
    const auto found = m_Entries.find(time);
    // Both time and listener must match, so one listener cannot remove an entry that another holds
    // at that time.
    if (found == m_Entries.end() || found->second.listener != listener) return;
    m_Entries.erase(found);
    Save();
}

void PersistentScheduleManager::UnscheduleAll(const CStringA& listener) {
    // erase hands back the next iterator; the erased one must not be advanced.
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
        it = it->second.listener == listener ? m_Entries.erase(it) : std::next(it);
    Save();
}

// A time holds one entry, whoever the listener is. If it is taken, the old entry stays and the
// result is false, which lets Schedule skip the write.
bool PersistentScheduleManager::Add(const CStringA& listener, UtcTime time, int32_t behavior,
                                    const CStringA& argument) {
    return m_Entries.emplace(time, Entry{listener, behavior, argument}).second;
}

void PersistentScheduleManager::Load() {
    std::vector<PersistentScheduleItem> items;
    CStringA failure;
    {
        // Lives only in this block, so this reference to the file is released before SetAside is
        // called on the same path.
        shared_ptr<File> file =
            m_FileSystem->OpenFile(FSFilter::OpenParams{m_Path, FSFilter::OpenExisting, FSFilter::AccessRead});
        if (!file) {
            // No schedule yet: the file is created with an empty list.
            Save();
            return;
        }
        try {
            EmptyObjectsFactory factory;
            XmlReaderBase reader(*file, factory);
            // A damaged file is said once, below, without an assertion line.
            if (tinyxml2::XMLElement* root = reader.FindDocumentElement("Items", failure)) {
                private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
                ItemList list(items);
                cursor.ProcessArray(ItemsDescriptor(), list);
                cursor.ResolveReferences();
            } else if (const CStringA parser = reader.ParserError(); !parser.IsEmpty()) {
                failure += TDesC8("; ");  // a log line: the parser's code too
                failure += parser.Des();
            }
        } catch (const Exception& e) {
            failure = CStringA(e.Message().c_str());
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            // Whatever the read throws ends as text in failure, so a damaged file does not make
            // the constructor fail.
            failure = "unknown exception";
        }
    }
    if (failure.IsEmpty()) {
        // Items reach the schedule only after a read without failure; a list half filled when the
        // reader threw is dropped whole. Of two items with the same time, the first is kept.
        for (const PersistentScheduleItem& item : items) Add(item.Listener, item.Time, item.Behavior, item.Argument);
        return;
    }
    // Kept for a look beside the copies set aside before; the empty schedule
    // is written in its place.
    const CStringA aside = m_Path + TDesC8(".bad");
    CStringA why;
    if (m_FileSystem->SetAside(m_Path, why))
        TMLOG(LogWarning, "PersistentScheduleManager::Load: failed to read schedule file (", TrimmedLine(failure),
              "); set aside as ", aside, ", the schedule starts empty");
    else
        TMLOG(LogError, "PersistentScheduleManager::Load: failed to read schedule file (", TrimmedLine(failure),
              "), and cannot keep it as ", aside, " (", why, "); the schedule starts empty");
    // Has to follow SetAside, or the copy kept would be the empty schedule. Nothing was added to
    // m_Entries on this path.
    Save();
}

// Builds the whole text before touching the file, so a failure while serializing leaves the last
// saved schedule in place. Those exceptions are logged and not passed on, which matters as the
// destructor calls this too.
void PersistentScheduleManager::Save() {
    CStringA text;
    try {
        std::vector<PersistentScheduleItem> items;
        items.reserve(m_Entries.size());
        // The initializer goes time, listener, behavior, argument, which is not the order in
        // Serialize.
        for (const auto& [time, entry] : m_Entries)
            items.push_back(PersistentScheduleItem{time, entry.listener, entry.behavior, entry.argument});
        XmlWriter writer;
        XmlWriter::Cursor cursor(writer, writer.AddRootElement("Items"));
        ItemList list(items);
        cursor.ProcessArray(ItemsDescriptor(), list);
        // Has to come before Print, so that the deferred parts are in the text.
        writer.WriteDeferred(cursor, nullptr);
        text = writer.Print();
    } catch (const Exception& e) {
        TMLOG(LogError, "PersistentScheduleManager::Save: ", e.Message());
        return;
    } catch (const std::exception& e) {
        TMLOG(LogError, "PersistentScheduleManager::Save: ", e.what());
        return;
    }
    // A failed write changes nothing in memory, and as the full schedule is written each time, the
    // next Save makes up for it.
    if (!m_FileSystem->WriteFileAtomic(m_Path, text))
        TMLOG(LogWarning, "PersistentScheduleManager::Save: failed to save schedule to ",
              m_FileSystem->GetFullPath(m_Path));
}

}  // namespace mirel::tm
