#pragma once
// zemo::LanguagesService: chooses the interface language from the list in the
// skin's "Languages.xml", loads its "Loc_<code>.txt" for the framework's
// localizer, publishes its code, and offers the skin the list of languages
// with the actions that switch between them. The language keys themselves
// live behind the application's zemo::ILanguageSettings face.
//
//     tm::shared_ptr<zemo::LanguagesService> languages =
//         zemo::CreateLanguagesService(application, skinFileSystem, reloadSkin);
//     languages->ChangeLanguage("ru");  // selects, then reloads the skin
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Interfaces/LanguagesService.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class COrbLocalizer;
class FSFilter;
class ISerializator;
}  // namespace mirel::tm

namespace mirel::zemo {

class ILanguageSettings;

// One "Language" item of Languages.xml.
struct Language {
    tm::CStringA Id;
    tm::CString Label;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::Language", Language)

// The offered languages, in file order.
class Languages : public tm::Referenced {
public:
    ~Languages() override;
    // Items "Language" standing directly in the element.
    void Serialize(tm::ISerializator& serializator);

    std::vector<Language> Items;
};
TM_TYPE_NAME("class zemo::Languages", Languages)

// One entry of the skin's list of languages; its type is "CurrentLanguageInfo"
// while it is the active language, so a skin can give that entry its own look.
class LanguageInfo : public tm::SerializableToDataSource<LanguageInfo> {
public:
    LanguageInfo* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "LanguageInfo"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return IsActive ? "CurrentLanguageInfo" : "LanguageInfo"; }
    // "Name", "LanguageName", "LanguageId", "IsActive", "ChangeLanguage" (attributes).
    void Serialize(tm::ISerializator& serializator) override;
    // Only "ChangeLanguage".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    tm::CStringA Name;
    tm::CString LanguageName;
    tm::CStringA LanguageId;
    int32_t IsActive = 0;
    tm::Functor ChangeLanguage;
};
TM_TYPE_NAME("class zemo::LanguageInfo", LanguageInfo)

class LanguagesService final : public orb::ILanguagesService, public tm::Referenced {
public:
    // `reload` is the application's skin reload, run at the end of every
    // ChangeLanguage. Neither the settings face nor the file system may be null.
    LanguagesService(ILanguageSettings& settings, tm::shared_ptr<tm::FSFilter> skin, tm::Functor reload);
    // Clears the framework's active localizer.
    ~LanguagesService() override;

    // Reads the list from the skin file system; a missing file keeps the
    // current list. A file that does not parse throws the reader's exception.
    void LoadLanguages(const tm::TDesC8& fileName);
    // Sets the language (the first listed one when the list lacks it, or when
    // the code is refused), publishes its code and loads its translations.
    void SelectLanguage(const tm::CStringA& code);

    void ChangeLanguage(const tm::CStringA& code) override;
    void SetContentLanguage(const tm::CStringA& code, const tm::CString& name) override;
    tm::shared_ptr<tm::SceneDataProvider> CreateLanguagesSource() override;
    tm::shared_ptr<tm::SceneDataProvider> GetLanguageInfo(const tm::CStringA& code) override;
    tm::CStringA GetLanguage() override;
    tm::CStringA GetContentLanguageId() override;
    tm::CStringA GetDefaultLanguage() override { return "en"; }

    // The list, or null when there is none.
    const tm::shared_ptr<Languages>& GetLanguages() const noexcept { return m_Languages; }

private:
    // A new entry, active when `id` is the current language; its action selects `bound`.
    tm::shared_ptr<LanguageInfo> MakeInfo(const tm::CStringA& id, const tm::CString& label, const tm::CStringA& bound);

    ILanguageSettings* m_Settings;
    tm::shared_ptr<tm::FSFilter> m_Skin;
    tm::Functor m_Reload;
    tm::shared_ptr<tm::COrbLocalizer> m_Localizer;
    tm::shared_ptr<Languages> m_Languages;
};
TM_TYPE_NAME("class zemo::LanguagesService", LanguagesService)

// The service over the application's face and skin file system, with the
// list of "Languages.xml" loaded and the language of the settings selected.
tm::shared_ptr<LanguagesService> CreateLanguagesService(ILanguageSettings& settings, tm::shared_ptr<tm::FSFilter> skin,
                                                         tm::Functor reload);

}  // namespace mirel::zemo
