/*
 * Holds the state that requests to the back end share: settings, tokens, option sets and the
 * loaded channel list. The constructor reads the settings file and prepares templates and content
 * objects. A request then passes through SetCommonRequestArgumentsWithToken, which adds the shared
 * arguments and picks the server, to StartRequest, which queues it with the network manager.
 * Running requests report back through a weak pointer, to store a new device token or to count
 * themselves while they ask again. Changes to tokens are written back to the settings file, unless
 * that file could not be read and had to be kept.
 */
#include "Protocols/Halden/HaldenService.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TerminalReport.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/SceneDataProvider.h"
#include "FIO/VFS.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TimeZoneService.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Halden/CatalogueFilters.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Interfaces/LanguagesService.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mirel::orb {

namespace {

// The token grants' path: their own server, and no token refresh for them.
bool IsTokenGrantPath(const tm::TDesC8& path) { return path.StartsWith("oauth/"); }

using Cursor = tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy>;

// The service's own copy of a set, marked as the back end's: its requests take
// the back end's transfer slots and its limits.
tm::shared_ptr<tm::NetworkOptions> CloneOf(const tm::shared_ptr<tm::NetworkOptions>& options) {
    // A null set stays null, and StartRequest then takes the manager's default options for the
    // back end.
    return options ? tm::WithRequestKind(options.get(), tm::RequestKind::BackEnd) : nullptr;
}

}  // namespace

HaldenService::HaldenService(const TVServiceDependencies& dependencies)
    : m_SettingsFileSystem(dependencies.settingsFileSystem),
      m_ResourceFileSystem(dependencies.resourceFileSystem),
      m_Settings(new HaldenSettings()),
      m_SettingsFileName(dependencies.settingsFileName),
      m_ApplicationVersion(dependencies.applicationVersion) {
    SetDependencies(dependencies);
    TMLOG(tm::LogInfo, "HaldenService");
    ReadSkinsList();
    // Without HttpOptions the five sets stay null. The sets are cloned because marking them as the
    // back end's must not change those that other users of HttpOptions hold.
    if (const tm::shared_ptr<tm::HttpOptions>& http = dependencies.httpOptions) {
        m_GetOptions = CloneOf(http->GetOptionsForGet());
        m_PostOptions = CloneOf(http->GetOptionsForPost());
        m_PutOptions = CloneOf(http->GetOptionsForPut());
        m_DeleteOptions = CloneOf(http->GetOptionsForDelete());
        m_PatchOptions = CloneOf(http->GetOptionsForPatch());
    }
    m_TimeZoneSource = dependencies.timeZoneSource;
    RegisterCalculatorFunctions();
    m_NetworkListener = tm::make_shared<HaldenNetworkListener>(tm::weak_ptr<HaldenService>(this));
    // Replaces the settings object made in the initialiser list, so a pointer to that first object
    // must not be kept across this call. It has to run before SaveSettings below, which would
    // otherwise write defaults over the stored sign-in.
    LoadSettings();
    LoadRequestTemplates();
    CreateContentObjects();
    GetCacheReloader();
    // A first start writes the defaults.
    SaveSettings();
}

// Each of the three interface bases has a weak-self holder of its own, so all three records are
// cleared. A weak pointer taken through a base left out here would still lead to the destroyed
// object.
HaldenService::~HaldenService() {
    // Requests, processes and timers hold the service weakly: from here on they see it gone.
    for (const tm::WeakSelfHolder* holder :
         {&ITVService::GetWeakSelfHolder(), &IStreamService::GetWeakSelfHolder(), &IWebService::GetWeakSelfHolder()})
        if (tm::tm_private::weak_ptr_data* record = holder->Peek()) record->target = nullptr;
}

// ---- orb::ITVService ----

void HaldenService::ReloadRequestTemplates() { LoadRequestTemplates(); }

tm::network::ISettingsListener* HaldenService::GetNetworkListener() { return m_NetworkListener.get(); }

// Connect: HaldenConnectingRequest.cpp.

tm::TDesC8 HaldenService::GetConnectionServer() { return m_Settings->ConnectionServer.Des(); }

int32_t HaldenService::GetMulticastState() { return m_Settings->GetMulticastSupported(); }

void HaldenService::ReloadCache() {
    if (!m_CacheReloader) return;
    if (tm::Functor fire = m_CacheReloader->GetFunctor("Fire")) fire();
}

// The result is a void pointer, so each interface is first cast to the exact base asked for: the
// bases lie at different addresses within the object, and the caller casts back without
// adjustment. Unknown types give null.
void* HaldenService::GetService(const tm::TypeDesc* type) {
    if (type == tm::TypeOf<IStreamService*>()) return static_cast<IStreamService*>(this);
    if (type == tm::TypeOf<Profiles*>()) return m_Profiles.get();
    if (type == tm::TypeOf<ITVService*>()) return static_cast<ITVService*>(this);
    if (type == tm::TypeOf<IEpgV2AsyncProvider*>()) return m_EpgProvider.get();
    return nullptr;
}

// ---- Requests ----

tm::shared_ptr<HaldenRequestHandle> HaldenService::SetCommonRequestArgumentsWithToken(
    const tm::TDesC8& path, tm::RequestArguments& arguments, tm::shared_ptr<tm::NetworkOptions> options,
    JsonAnswerFunction success, ErrorFunction failure, bool withToken, const tm::TDesC8& server) {
    // An empty token is logged and the request still goes out without the argument. If the back
    // end answers 401 with one of the access token errors, HaldenRequestImpl starts a refresh.
    if (withToken) {
        if (!m_Settings->AccessToken.IsEmpty())
            arguments[tm::CStringA("access_token")] = {m_Settings->AccessToken};
        else
            TMLOG(tm::LogError, "access_token empty!!");
    }
    SetCommonRequestArguments(arguments);
    tm::CStringA target(server);
    // For token grants the `server` argument is overridden: the multicast sign-in server on a
    // multicast network that has one set, else the connection server. Other paths keep `server`,
    // where empty means the connection server.
    if (IsTokenGrantPath(path))
        target = m_Settings->IsMulticastNetwork() && !m_Settings->MulticastAuthServer.IsEmpty()
                     ? m_Settings->MulticastAuthServer
                     : m_Settings->ConnectionServer;
    return StartRequest(tm::weak_ptr<HaldenService>(this), path, arguments, std::move(options), std::move(success),
                        std::move(failure), target);
}

// Assigns rather than adds, so values a caller put under these four names are replaced.
void HaldenService::SetCommonRequestArguments(tm::RequestArguments& arguments) {
    arguments[tm::CStringA("client_id")] = {m_Settings->GetClientId()};
    arguments[tm::CStringA("client_version")] = {m_ApplicationVersion};
    arguments[tm::CStringA("locale")] = {GetLocale()};
    std::vector<tm::CStringA>& timezone = arguments[tm::CStringA("timezone")];
    timezone.clear();
    timezone.push_back(m_TimeZoneSource ? tm::IntToStringA(m_TimeZoneSource->GetCurrentOffset()) : tm::CStringA("0"));
}

// Builds the request and queues it. A null handle means that nothing was sent and that neither
// callback will run, so the caller must deal with it; HaldenRequestImpl::RegisterDeviceAgain then
// fails its own request.
tm::shared_ptr<HaldenRequestHandle> HaldenService::StartRequest(const tm::weak_ptr<HaldenService>& weakService,
                                                                const tm::TDesC8& path,
                                                                const tm::RequestArguments& arguments,
                                                                tm::shared_ptr<tm::NetworkOptions> options,
                                                                JsonAnswerFunction success, ErrorFunction failure,
                                                                const tm::TDesC8& server) {
    HaldenService* service = weakService.get();
    if (!service) return nullptr;
    tm::NetworkManager* manager = service->m_NetworkManager.get();
    if (!manager) {
        TMLOG(tm::LogError, "HaldenService::StartRequest: no network manager, nothing sent to ", path);
        return nullptr;
    }
    if (!options) options = manager->GetDefaultOptions(tm::RequestKind::BackEnd);
    const tm::CStringA base = server.IsEmpty() ? service->m_Settings->ConnectionServer : tm::CStringA(server);
    const tm::CStringA url = FormRESTfullUrl(base, path, arguments, options);
    tm::shared_ptr<HaldenRequestImpl> request(new HaldenRequestImpl(manager, service->m_TimerManager, url,
                                                                    std::move(success), std::move(failure),
                                                                    std::move(options), weakService));
    // Set before the request is queued, so that the mark is in place when an answer arrives. It
    // keeps a 401 on a token grant from starting a token refresh, which is itself a token grant.
    if (IsTokenGrantPath(path)) request->SetTokenGrant();
    manager->AddRequest(request);
    return tm::make_shared<HaldenRequestHandle>(request);
}

// Called by a request for each try that got no connection or a 5xx answer, so listeners may hear
// of one request several times.
void HaldenService::OnUnansweredTry(const tm::ErrorReason& error) {
    m_NoAnswer.Fire(tm::make_shared<tm::ErrorReasonProvider>(error));
}

// Counts the requests that are asking again at this moment. HaldenRequestImpl::SetAskingAgain
// reports changes only, so a request adds one at most, however many tries it makes, and takes it
// back when it ends. The count does not go below zero.
void HaldenService::CountAskingAgain(bool asking) {
    m_AskingAgain = asking ? m_AskingAgain + 1 : std::max(m_AskingAgain - 1, 0);
}

// ---- Settings and tokens ----

void HaldenService::LoadSettings() {
    // Defaults come first, so that each early return below leaves a usable object. The kept mark
    // is cleared too, since a new load judges the file afresh.
    m_Settings = tm::make_shared<HaldenSettings>();
    m_SettingsFileKept = false;
    if (!m_SettingsFileSystem) return;
    tm::FSFilter& files = *m_SettingsFileSystem;
    const tm::TDesC8 name = m_SettingsFileName.Des();
    // A first start has no file: the defaults stay.
    if (!files.Exists(name)) return;
    tm::shared_ptr<tm::File> file = files.OpenFile(name, tm::FSFilter::OpenExisting, tm::FSFilter::AccessRead);
    if (!file) {
        // Another user's, or not a plain file: the viewer's sign-in may still be
        // in it, so it is neither moved nor written over.
        m_SettingsFileKept = true;
        TMREPORT(tm::LogError, files.GetFullPath(name), " cannot be read (", tm::WhyUnreadable(files.GetFullPath(name)),
                 "); it is kept as it is and not written: sign-in is asked this run");
        return;
    }
    const tm::CStringA path = files.GetFullPath(name);
    // Why, in the viewer's words; the parser's own code goes to the log only.
    std::string failure;
    std::string detail;
    try {
        tm::EmptyObjectsFactory factory;
        tm::XmlReaderBase reader(*file, factory);
        // A document of another shape is no settings file either.
        tm::CStringA problem;
        if (tinyxml2::XMLElement* root = reader.FindDocumentElement("Settings", problem)) {
            // Read into a separate object that becomes current only after its references are
            // resolved. A failure halfway thus leaves the plain defaults and not a mix of read and
            // default values.
            tm::shared_ptr<HaldenSettings> settings = tm::make_shared<HaldenSettings>();
            Cursor cursor(reader, root);
            settings->Serialize(cursor);
            cursor.ResolveReferences();
            m_Settings = settings;
            return;
        }
        failure = problem.CStr();
        detail = reader.ParserError().CStr();
    } catch (const tm::Exception& e) {
        detail = e.Message();
    } catch (const std::exception& e) {
        detail = e.what();
    }
    // Closes the file before SetAside moves it, as Windows normally refuses to rename a file that
    // is open.
    file.reset();
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    // Empty when an exception ended the reading: the document had the right root, or failed before
    // that check, and only `detail` says more.
    if (failure.empty()) failure = "a setting in it cannot be read";
    if (!detail.empty()) TMLOG(tm::LogInfo, path, ": ", detail);
    // Kept for a look instead of deleted, beside the copies set aside before;
    // the next start writes a new file.
    const tm::CStringA aside = m_SettingsFileName + ".bad";
    tm::CStringA why;
    // After a successful move m_SettingsFileKept stays false, so the next SaveSettings, such as
    // the one that ends the constructor, can write a fresh file under the old name.
    if (files.SetAside(name, why)) {
        // Handled: the defaults stand and sign-in is asked.
        TMREPORT(tm::LogWarning, path, " cannot be read (", failure, "); set aside as ", aside,
                 ": sign-in is asked again");
        return;
    }
    // The file can be neither read nor moved. From here on SaveSettings refuses to write, so
    // changes made in this run stay in memory.
    m_SettingsFileKept = true;
    TMREPORT(tm::LogError, path, " cannot be read (", failure, ") nor moved to ", aside, " (", why,
             "); it is kept as it is and not written: sign-in is asked this run");
}

// Builds the whole text in memory before touching the file, so a failure while serialising leaves
// the stored settings as they were.
void HaldenService::SaveSettings() {
    TMLOG(tm::LogInfo, "HaldenService::SaveSettings");
    if (!m_SettingsFileSystem) return;
    if (m_SettingsFileKept) {
        TMLOG(tm::LogWarning, "HaldenService::SaveSettings: ", m_SettingsFileName,
              " could not be read and is kept; not saved");
        return;
    }
    tm::CStringA text;
    try {
        tm::XmlWriter writer;
        tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("Settings"));
        m_Settings->Serialize(cursor);
        // Has to come before Print, or the text would lack the objects that Serialize put off;
        // ResolveReferences is the matching step in LoadSettings.
        writer.WriteDeferred(cursor, nullptr);
        text = writer.Print();
    } catch (const tm::Exception& e) {
        // No key for the protected members: the stored file keeps the old secrets.
        TMLOG(tm::LogError, "HaldenService::SaveSettings: ", e.Message(), "; ", m_SettingsFileName,
              " was not changed");
        return;
    }
    // Written atomically, so a run that is cut off does not leave half a settings file for the
    // next start.
    if (!m_SettingsFileSystem->WriteFileAtomic(m_SettingsFileName, text))
        TMLOG(tm::LogError, "HaldenService::SaveSettings: cannot write ", m_SettingsFileName,
              "; the previous file is kept");
}

// Saves at once, so that the new pair of tokens survives a restart. A null answer changes and
// writes nothing.
void HaldenService::StoreTokens(const tm::shared_ptr<tm::SceneDataProvider>& answer) {
    if (!answer) return;
    answer->GetStringId("access_token", m_Settings->AccessToken);
    answer->GetStringId("refresh_token", m_Settings->RefreshToken);
    SaveSettings();
}

// Ends the sign-in but leaves the user name, password and current user in the settings.
void HaldenService::ForgetSession() {
    m_Settings->AccessToken.Empty();
    m_Settings->RefreshToken.Empty();
    m_Settings->LoggedIn = 0;
    SaveSettings();
}

// Throws when the answer has no "data"; HaldenRequestImpl::OnDeviceRegistered catches that and
// fails its request. The token is held in memory and, unlike the pair in StoreTokens, causes no
// write of the settings file.
void HaldenService::StoreDeviceToken(const tm::shared_ptr<tm::SceneDataProvider>& answer) {
    const tm::shared_ptr<tm::SceneDataProvider> data = answer ? answer->GetItem("data") : nullptr;
    // An answer without "data" lacks the token as much as one without the key.
    TMCHECKM(data, "CStringA value not found: ", "device_token");
    m_DeviceToken = data->GetStringId("device_token");
}

void HaldenService::UpdateCurrentUser() {
    const tm::CStringA id = m_Profiles ? m_Profiles->GetCurrentProfileId() : tm::CStringA();
    // Skips an unknown user and an unchanged one, which spares a write of the file when the same
    // profile is reported again.
    if (id.IsEmpty() || id == m_Settings->CurrentUser) return;
    m_Settings->CurrentUser = id;
    SaveSettings();
}

// These setters change the settings in memory; the values reach the file with the next
// SaveSettings.
void HaldenService::SetUsername(const tm::TDesC8& value) { m_Settings->Username = value; }
void HaldenService::SetPassword(const tm::TDesC8& value) { m_Settings->Pwd = value; }
void HaldenService::SetAccessToken(const tm::TDesC8& value) { m_Settings->AccessToken = value; }
void HaldenService::SetMulticastAuthServer(const tm::TDesC8& value) { m_Settings->MulticastAuthServer = value; }
void HaldenService::SetConnectionServer(const tm::TDesC8& value) { m_Settings->ConnectionServer = value; }
void HaldenService::SetRefreshToken(const tm::TDesC8& value) { m_Settings->RefreshToken = value; }

// The language service, while there is one, wins over the stored locale. The result goes out as
// "locale" with each request that takes the common arguments.
tm::CStringA HaldenService::GetLocale() const {
    if (ILanguagesService* languages = m_LanguageSettings.get()) return languages->GetLanguage();
    return m_Settings->Locale;
}

// ---- Catalogue ----

// Channel ids to the position of their first channel, for one state of one
// list: the list and its element vector's storage and size.
struct HaldenService::ChannelIndex {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };

    // Null means that the index covers no list, which forces a build at the next look-up.
    const tm::data_provider::ElementsArray* list = nullptr;
    const void* storage = nullptr;
    size_t size = 0;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> positions;

    // A cheap test that avoids walking the list: it notices another list, moved storage or a
    // changed size. An element replaced in place changes none of these, which is why Find checks
    // the id again.
    bool Covers(const tm::data_provider::ElementsArray& channels) const {
        return list == &channels && storage == channels.m_Elements.data() && size == channels.m_Elements.size();
    }
    void Build(const tm::data_provider::ElementsArray& channels) {
        list = &channels;
        storage = channels.m_Elements.data();
        size = channels.m_Elements.size();
        positions.clear();
        positions.reserve(size);
        for (size_t i = 0; i < size; ++i) {
            const tm::shared_ptr<tm::SceneDataProvider>& channel = channels.m_Elements[i];
            tm::CStringA id;
            // emplace keeps the entry that is already there, so the first of several channels with
            // one id wins: ids 7, 9, 7 give 7 at position 0 and 9 at position 1. Null elements and
            // channels without an id are passed over.
            if (channel && channel->GetStringId("id", id)) positions.emplace(std::string(id.Ptr(), size_t(id.Length())), i);
        }
    }
    // The channel at the indexed position when it still has the id; null otherwise.
    tm::shared_ptr<tm::SceneDataProvider> Find(const tm::data_provider::ElementsArray& channels,
                                               const tm::TDesC8& id, bool* stale) const {
        const auto found = positions.find(std::string_view(id.Ptr(), size_t(id.Length())));
        if (found == positions.end()) return nullptr;
        // The position is within range because FindChannelById calls Covers first, which compares
        // the size, and builds anew on a difference.
        const tm::shared_ptr<tm::SceneDataProvider>& channel = channels.m_Elements[found->second];
        tm::CStringA current;
        if (channel && channel->GetStringId("id", current) && current == id) return channel;
        *stale = true;
        return nullptr;
    }
};

void HaldenService::SetChannelList(tm::shared_ptr<tm::data_provider::ElementsArray> channels) {
    m_ChannelList = std::move(channels);
    if (m_ChannelIndex) m_ChannelIndex->list = nullptr;  // a new list may reuse the old one's address
}

// Builds the index at the first look-up and again when the list has changed, so a run of look-ups
// such as ConvertChannels makes walks the list once and not once per entry.
tm::shared_ptr<tm::SceneDataProvider> HaldenService::FindChannelById(const tm::TDesC8& id) {
    if (!m_ChannelList) return nullptr;
    if (!m_ChannelIndex) m_ChannelIndex = std::make_unique<ChannelIndex>();
    ChannelIndex& index = *m_ChannelIndex;
    if (!index.Covers(*m_ChannelList)) index.Build(*m_ChannelList);
    bool stale = false;
    if (tm::shared_ptr<tm::SceneDataProvider> channel = index.Find(*m_ChannelList, id, &stale)) return channel;
    if (!stale) return nullptr;
    // An element was replaced in place: index the list as it is now.
    index.Build(*m_ChannelList);
    // The positions now match the current elements, so null here means that the id has left the
    // list.
    return index.Find(*m_ChannelList, id, &stale);
}

// Fills m_Skins from an optional resource file; when there is no file system, no such file or no
// "Skins" element, the list stays as it is.
void HaldenService::ReadSkinsList() {
    constexpr const char* kFile = "skins_list.xml";
    if (!m_ResourceFileSystem || !m_ResourceFileSystem->Exists(kFile)) return;
    const tm::shared_ptr<tm::FileInMemory> file = m_ResourceFileSystem->OpenFileInMemory(kFile);
    if (!file) return;
    const uint8_t* data = file->GetData();
    // Null data is paired with length 0 whatever size the file reports, so the reader gets an
    // empty text and does not follow a null pointer.
    const tm::TDesC8 text(reinterpret_cast<const char*>(data), data ? int32_t(file->GetSize()) : 0);
    try {
        tm::EmptyObjectsFactory factory;
        tm::XmlReaderBase reader(text, factory);
        if (tinyxml2::XMLElement* root = reader.FindFirstElement("Skins")) {
            Cursor cursor(reader, root);
            // Wraps m_Skins itself and not a copy, so each name read goes straight into the
            // member.
            tm::ISerializator::StdContainer<std::vector<tm::CStringA>> skins(m_Skins);
            cursor.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), 0, "Skin"), skins);
        }
    } catch (const tm::Exception&) {
        // The names read before the failure stay; the exception logged itself.
    }
}

}  // namespace mirel::orb
