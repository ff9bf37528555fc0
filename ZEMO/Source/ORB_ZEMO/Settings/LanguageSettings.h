#pragma once
// zemo::ILanguageSettings: the application's face through which the languages
// service reads and writes the language keys of the settings record.
// zemo::LanguageSettingsBase implements it once over a few hooks that the
// application object fills in (its record, right-to-left flag, save and
// back-end client) and the host's extra skin-folder function:
//
//     // app: the application object, a zemo::LanguageSettingsBase with its hooks filled in
//     app.SetExtraFoldersFunction(context.ExtraFolders);   // the host's, from its zemo::HostContext
//     app.SetLanguage("ar");  // folders ["ar", "rtl"], right-to-left, saved
//
// Main thread only.

#include "Core/Function.h"
#include "Core/String.h"

#include <vector>

namespace mirel::orb {
class ITVService;
}  // namespace mirel::orb

namespace mirel::zemo {

class ZEMOSettings;

// Exactly "fa", "ar" or "hb".
bool IsRightToLeftLanguage(const tm::TDesC8& code);
// The extra skin folders of a language: the code, and "rtl" for a right-to-left one.
std::vector<tm::CStringA> LanguageFolderNames(const tm::TDesC8& code);
// A code becomes a file name and folder names, and the framework keeps at
// most 15 characters of it: 1 to 15 of A-Z, a-z, 0-9, '_' and '-'.
bool IsAcceptedLanguageCode(const tm::TDesC8& code);

class ILanguageSettings {
public:
    virtual ~ILanguageSettings();
    // Sets the interface language, its skin folders and direction, and saves.
    virtual void SetLanguage(const tm::CStringA& code) = 0;
    // The record's Language.
    virtual tm::CStringA GetLanguage() = 0;
    // The record's ContentLanguageId, or the interface language when that is empty.
    virtual tm::CStringA GetContentLanguageId() = 0;
    // A code other than the one in effect is stored with its name and saved,
    // and the back-end client is told.
    virtual void SetContentLanguage(const tm::CStringA& code, const tm::CString& name) = 0;
};

class LanguageSettingsBase : public ILanguageSettings {
public:
    using ExtraFoldersFunction = tm::Function<void, const std::vector<tm::CStringA>&>;

    // A code IsAcceptedLanguageCode refuses is logged and changes nothing.
    void SetLanguage(const tm::CStringA& code) override;
    tm::CStringA GetLanguage() override;
    tm::CStringA GetContentLanguageId() override;
    void SetContentLanguage(const tm::CStringA& code, const tm::CString& name) override;

    // The host's function that mounts extra skin folders in front of the skin path.
    void SetExtraFoldersFunction(ExtraFoldersFunction function) { m_ExtraFolders = std::move(function); }

protected:
    // The record holding Language, ContentLanguageId and ContentLanguage; null
    // before the settings are loaded (the operations then do nothing).
    virtual ZEMOSettings* LanguageSettingsRecord() = 0;
    // Sets the application's and its renderer's right-to-left flag.
    virtual void ApplyRightToLeft(bool rightToLeft) = 0;
    // Writes the settings (the application's save).
    virtual void SaveLanguageSettings() = 0;
    // The back-end client, or null when there is none.
    virtual orb::ITVService* ContentLanguageClient() = 0;

private:
    ExtraFoldersFunction m_ExtraFolders;
};

}  // namespace mirel::zemo
