/*
 * Reads the offered languages from the skin, settles which one is in effect and gives the skin
 * entries that switch between them. LoadLanguages fills m_Languages, and SelectLanguage checks a
 * code against that list, stores it through the settings face and swaps the active localizer.
 * CreateLanguagesSource wraps the same list in data entries whose action leads back to
 * ChangeLanguage, which selects and then reloads the skin. The list must be loaded before a
 * language is selected, because without it the check against the listed codes is skipped.
 */
#include "ORB_ZEMO/Settings/LanguagesService.h"

#include "Core/Localizer.h"
#include "Core/Logger.h"
#include "Core/Time.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/Settings/LanguageSettings.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"

#include <utility>

namespace mirel::zemo {

namespace {

constexpr uint32_t kAttribute = tm::MemberFlags::Attribute;

// The functor is handed out to the skin, so it holds the service weakly: a leftover entry does not
// keep the service alive, and calling it after the service is gone does nothing. The code is
// captured by value.
tm::Functor SelectOnCall(const tm::weak_ptr<orb::ILanguagesService>& service, const tm::CStringA& code) {
    return tm::MakeStaticFunctor([service, code] {
        if (orb::ILanguagesService* languages = service.get()) languages->ChangeLanguage(code);
    });
}

// The code itself when accepted, else (logged) the first listed language, or "en".
tm::CStringA AcceptedCode(const tm::CStringA& code, const tm::shared_ptr<Languages>& languages) {
    if (IsAcceptedLanguageCode(code)) return code;
    TMLOG(tm::LogError, "LanguagesService::SelectLanguage: language code \"", code, "\" refused");
    // front() needs no emptiness check, because LoadLanguages stores a list only when at least one
    // item is left in it.
    return languages ? languages->Items.front().Id : tm::CStringA("en");
}

// The file's bytes as a view (empty for an empty file); valid while the file is held.
tm::TDesC8 Bytes(const tm::shared_ptr<tm::FileInMemory>& file) {
    return file->GetData() ? tm::TDesC8(reinterpret_cast<const char*>(file->GetData()), int32_t(file->GetSize()))
                           : tm::TDesC8();
}

}  // namespace

void Language::Serialize(tm::ISerializator& serializator) {
    serializator.Process(tm::MakeMember("Id", Id, kAttribute));
    serializator.Process(tm::MakeMember("Label", Label, kAttribute));
}

Languages::~Languages() = default;

void Languages::Serialize(tm::ISerializator& serializator) {
    tm::ISerializator::StdContainer<std::vector<Language>> items(Items);
    serializator.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), 0, "Language"), items);
}

const tm::TypeDesc* LanguageInfo::GetType() const { return tm::TypeOf<LanguageInfo>(); }

void LanguageInfo::Serialize(tm::ISerializator& serializator) {
    serializator.Process(tm::MakeMember("Name", Name, kAttribute));
    serializator.Process(tm::MakeMember("LanguageName", LanguageName, kAttribute));
    serializator.Process(tm::MakeMember("LanguageId", LanguageId, kAttribute));
    serializator.Process(tm::MakeMember("IsActive", IsActive, kAttribute));
    serializator.Process(tm::MakeMember("ChangeLanguage", ChangeLanguage, kAttribute));
}

tm::Functor LanguageInfo::GetFunctor(const tm::TDesC8& name) {
    return name == tm::TDesC8("ChangeLanguage") ? ChangeLanguage : tm::Functor();
}

LanguagesService::LanguagesService(ILanguageSettings& settings, tm::shared_ptr<tm::FSFilter> skin, tm::Functor reload)
    : m_Settings(&settings),
      m_Skin(std::move(skin)),
      m_Reload(std::move(reload)),
      m_Localizer(tm::make_shared<tm::COrbLocalizer>()) {}

LanguagesService::~LanguagesService() { tm::SetActiveLocalizer(nullptr); }

void LanguagesService::LoadLanguages(const tm::TDesC8& fileName) {
    if (!m_Skin->Exists(fileName)) return;
    tm::shared_ptr<tm::FileInMemory> file = m_Skin->OpenFileInMemory(fileName);
    tm::EmptyObjectsFactory factory;
    // The reader gets a view of the file's bytes, not a copy made here, so `file` has to stay in
    // scope until reading is finished.
    tm::XmlReaderBase reader(file ? Bytes(file) : tm::TDesC8(), factory);
    tinyxml2::XMLElement* root = reader.FindFirstElement("Languages");  // throws when the file does not parse
    // The old list is dropped only after the parse has succeeded, so an exception from the line
    // above leaves it in place. A file that parses but lacks the root element does clear it.
    m_Languages = nullptr;
    if (!root) {
        TMLOG(tm::LogWarning, "LanguagesService::LoadLanguages: ", fileName, " has no Languages element");
        return;
    }
    tm::shared_ptr<Languages> languages = tm::make_shared<Languages>();
    tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
    languages->Serialize(cursor);
    cursor.ResolveReferences();
    // Codes are filtered once, on loading, because an Id from the list later goes straight into
    // SetLanguage and into a translation file name.
    std::erase_if(languages->Items, [&](const Language& language) {
        if (IsAcceptedLanguageCode(language.Id)) return false;
        TMLOG(tm::LogError, "LanguagesService::LoadLanguages: language code \"", language.Id, "\" refused");
        return true;
    });
    // Keeps the rule that m_Languages is either null or has at least one item. AcceptedCode and
    // SelectLanguage call front() on the strength of it, and CreateLanguagesSource uses its
    // built-in pair when the pointer is null.
    if (!languages->Items.empty()) m_Languages = std::move(languages);
}

void LanguagesService::SelectLanguage(const tm::CStringA& code) {
    m_Settings->SetLanguage(AcceptedCode(code, m_Languages));
    if (m_Languages) {
        // The stored language is read back and checked rather than `code`. With the list "en",
        // "ru" and the code "de", "de" is well formed and gets stored, is then not found in the
        // list, and is replaced by "en".
        const tm::CStringA current = m_Settings->GetLanguage();
        bool listed = false;
        for (const Language& language : m_Languages->Items) listed = listed || language.Id == current;
        if (!listed) m_Settings->SetLanguage(m_Languages->Items.front().Id);
    }
    const tm::CStringA language = m_Settings->GetLanguage();
    tm::CurrentLanguageCode = language;

    // The one m_Localizer object is loaded again for each language, so it is taken out of use
    // first. It becomes active again only if the file exists and loads; otherwise no localizer is
    // active, and the previous language's texts do not linger.
    tm::SetActiveLocalizer(nullptr);
    tm::CStringA fileName("Loc_");
    fileName += language.Des();
    fileName += tm::TDesC8(".txt");
    tm::shared_ptr<tm::FileInMemory> file = m_Skin->Exists(fileName) ? m_Skin->OpenFileInMemory(fileName) : nullptr;
    if (file && m_Localizer->Load(Bytes(file))) tm::SetActiveLocalizer(m_Localizer);
}

void LanguagesService::ChangeLanguage(const tm::CStringA& code) {
    SelectLanguage(code);
    // The reload comes last, so that the rebuilt skin already finds the new language, folders and
    // translations.
    if (m_Reload) m_Reload();
}

void LanguagesService::SetContentLanguage(const tm::CStringA& code, const tm::CString& name) {
    m_Settings->SetContentLanguage(code, name);
}

tm::CStringA LanguagesService::GetLanguage() { return m_Settings->GetLanguage(); }

tm::CStringA LanguagesService::GetContentLanguageId() { return m_Settings->GetContentLanguageId(); }

// `id` decides what the entry shows and whether it is active, while `bound` is only the code its
// action passes on. IsActive is worked out once, here, so an entry made before a switch keeps its
// old flag and the skin has to ask for a new one.
tm::shared_ptr<LanguageInfo> LanguagesService::MakeInfo(const tm::CStringA& id, const tm::CString& label,
                                                        const tm::CStringA& bound) {
    tm::shared_ptr<LanguageInfo> info = tm::make_shared<LanguageInfo>();
    info->LanguageName = label;
    info->LanguageId = id;
    info->IsActive = id == m_Settings->GetLanguage() ? 1 : 0;
    info->ChangeLanguage = SelectOnCall(tm::weak_ptr<orb::ILanguagesService>(this), bound);
    return info;
}

tm::shared_ptr<tm::SceneDataProvider> LanguagesService::CreateLanguagesSource() {
    tm::shared_ptr<tm::data_provider::ElementsArray> items = tm::data_provider::ElementsArray::Create();
    tm::shared_ptr<tm::data_provider::MixSelection> selection = tm::make_shared<tm::data_provider::MixSelection>();
    if (m_Languages) {
        for (const Language& language : m_Languages->Items) {
            tm::shared_ptr<LanguageInfo> info = MakeInfo(language.Id, language.Label, language.Id);
            // The size before the push is the index the entry is about to get: with "en", "ru",
            // "ar" and "ru" active, one element is already in, so item 1 is selected. If no entry
            // is active, the selection keeps its initial value.
            if (info->IsActive) selection->m_SelectedItem = int32_t(items->m_Elements.size());
            items->m_Elements.push_back(info);
        }
    } else {
        // Without a list: English and Russian; the active one selects "none".
        const tm::CStringA current = m_Settings->GetLanguage();
        for (const auto& [id, label] : {std::pair{"en", u"English"}, std::pair{"ru", u"Russian"}}) {
            items->m_Elements.push_back(MakeInfo(id, label, current == id ? tm::CStringA("none") : tm::CStringA(id)));
        }
    }
    selection->m_Source = items;
    return selection;
}

tm::shared_ptr<tm::SceneDataProvider> LanguagesService::GetLanguageInfo(const tm::CStringA& code) {
    if (!m_Languages) return nullptr;
    for (const Language& language : m_Languages->Items) {
        if (language.Id == code) return MakeInfo(language.Id, language.Label, language.Id);
    }
    return nullptr;
}

// Loads the list first, so that the stored language can be checked against it. It calls
// SelectLanguage rather than ChangeLanguage, so creating the service does not run `reload`. The
// service keeps a plain pointer to `settings`, which must therefore outlive it.
tm::shared_ptr<LanguagesService> CreateLanguagesService(ILanguageSettings& settings, tm::shared_ptr<tm::FSFilter> skin,
                                                         tm::Functor reload) {
    tm::shared_ptr<LanguagesService> service(new LanguagesService(settings, std::move(skin), std::move(reload)));
    service->LoadLanguages("Languages.xml");
    service->SelectLanguage(settings.GetLanguage());
    return service;
}

}  // namespace mirel::zemo
