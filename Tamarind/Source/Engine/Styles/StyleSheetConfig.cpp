/*
 * Reads an XML config that lists style files and loads them into a main sheet and a control sheet.
 * A config has either named sections, of which the requested one is applied, or two plain lists.
 * Sections are first parsed completely into records and only then applied, because a section may
 * refer to another that stands later in the file. Loading goes through StyleSheet::Load, which
 * writes table entries by name, so the order of files decides which of two equal names wins.
 */
#include "Engine/Styles/StyleSheetConfig.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Styles/StyleSheet.h"
#include "FIO/VFS.h"
#include "Serialization/XmlReader.h"

#include <algorithm>
#include <tinyxml2.h>

namespace mirel::tm {

CssConfigControl::~CssConfigControl() = default;
const TypeDesc* CssConfigControl::GetType() const { return TypeOf<CssConfigControl>(); }

const TypeDesc* CssNode::GetType() const { return TypeOf<CssNode>(); }
void CssNode::Serialize(ISerializator& serializator) {
    // ReadStyleSheetConfig fills this field straight from the XML attribute without calling
    // Serialize, so the attribute name has to stay the same in both places.
    serializator.Process(MakeMember("File", m_File, MemberFlags::Attribute));
}

const TypeDesc* ControlsNode::GetType() const { return TypeOf<ControlsNode>(); }
void ControlsNode::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("File", m_File, MemberFlags::Attribute));
}

const TypeDesc* SectionNode::GetType() const { return TypeOf<SectionNode>(); }
void SectionNode::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
}

// Always produces an object: a tag outside the three known ones becomes a plain CssConfigControl,
// which ApplySections passes over. ReadStyleSheetConfig depends on this, as it uses the result
// without a null check.
void StyleSheetConfigFactory::Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc*) {
    CssConfigControl* entry;
    if (className == TDesC8("Css")) entry = new CssNode();
    else if (className == TDesC8("Controls")) entry = new ControlsNode();
    else if (className == TDesC8("SectonId")) entry = new SectionNode();
    else entry = new CssConfigControl();
    object = shared_ptr<Referenced>(static_cast<Referenced*>(entry));
}

namespace {

// A missing attribute reads as empty text, which is why a section without a Condition counts as
// unconditional.
CStringA Attribute(const tinyxml2::XMLElement& element, const char* name) {
    const char* text = element.Attribute(name);
    return text ? CStringA(text) : CStringA();
}

// A null sheet is ignored, so a caller interested in one sheet can leave out the other. Passing
// true makes Load skip a file that does not exist, and the dropped result means one failed file
// does not stop the rest.
void LoadInto(const shared_ptr<StyleSheet>& sheet, const SceneLoadContext& context, const CStringA& file) {
    if (sheet) sheet->Load(context, file, true);
}

// Applies every section with the given name whose condition holds, in config order, so several
// sections may share a name and differ by condition. References to other sections are expanded in
// place by recursion, between the files before and after them.
void ApplySections(const CssConfigSections& sections, const TDesC8& name, const SceneLoadContext& context,
                   const shared_ptr<StyleSheet>& mainSheet, const shared_ptr<StyleSheet>& controlSheet,
                   std::vector<const CssConfigSection*>& active) {
    for (const CssConfigSection& section : sections) {
        if (TDesC8(section.m_Name) != name) continue;
        // The stack holds the sections now being expanded, compared by address, so the section
        // list must not change during the walk. If A refers to B and B back to A, the stack is {A,
        // B} when A comes up again; that inner A is logged and skipped, and the rest of B still
        // loads.
        if (std::find(active.begin(), active.end(), &section) != active.end()) {
            TMLOG(LogError, "ApplyStyleSheetConfigSection: section includes itself: ", name);
            continue;
        }
        if (!TDesC8(section.m_Condition).IsEmpty()) {
            IServiceProvider* services = context.Services;
            auto* calculator = FindService<CalculatorService>(services);
            auto* source = FindService<DataSource>(services);
            const variant value = Calculate(share(calculator), weak_ptr<DataSource>(source),
                                            section.m_Condition);
            // A false condition skips this section alone; later ones with the same name still get
            // their turn.
            if (!tm_private::IsTrue(value)) continue;
        }
        active.push_back(&section);
        for (const shared_ptr<CssConfigControl>& entry : section.m_Entries) {
            const TypeDesc* type = entry ? entry->GetType() : nullptr;
            if (type == TypeOf<CssNode>()) {
                LoadInto(mainSheet, context, static_cast<CssNode&>(*entry).m_File);
            } else if (type == TypeOf<ControlsNode>()) {
                LoadInto(controlSheet, context, static_cast<ControlsNode&>(*entry).m_File);
            } else if (type == TypeOf<SectionNode>()) {
                ApplySections(sections, static_cast<SectionNode&>(*entry).m_Name, context, mainSheet, controlSheet,
                              active);
            }
        }
        // Popping lets the same section be applied again later from a sibling reference; only
        // nesting inside itself is refused.
        active.pop_back();
    }
}

}  // namespace

void ApplyStyleSheetConfigSection(const CssConfigSections& sections, const TDesC8& name,
                                  const SceneLoadContext& context, const shared_ptr<StyleSheet>& mainSheet,
                                  const shared_ptr<StyleSheet>& controlSheet) {
    std::vector<const CssConfigSection*> active;
    ApplySections(sections, name, context, mainSheet, controlSheet, active);
}

void ReadStyleSheetConfig(const SceneLoadContext& context, const TDesC8& path, const TDesC8& section,
                          const shared_ptr<StyleSheet>& mainSheet, const shared_ptr<StyleSheet>& controlSheet) {
    if (!context.Files) return;
    const shared_ptr<File> file =
        context.Files->OpenFile(FSFilter::OpenParams{CStringA(path), FSFilter::OpenExisting, FSFilter::AccessRead});
    if (!file) return;

    StyleSheetConfigFactory factory;
    XmlReaderBase reader(*file, factory, TDesC8(), context.Variants);
    tinyxml2::XMLElement* root = reader.FindFirstElement("Config");
    if (!root) return;

    CssConfigSections sections;
    for (tinyxml2::XMLElement* element = root->FirstChildElement("Section"); element;
         element = element->NextSiblingElement("Section")) {
        // The reference is used only within this pass, before the next emplace_back could move the
        // records.
        CssConfigSection& record = sections.emplace_back();
        for (tinyxml2::XMLElement* item = element->FirstChildElement(); item; item = item->NextSiblingElement()) {
            shared_ptr<Referenced> object;
            factory.Create(object, TDesC8(item->Name()), TypeOf<shared_ptr<CssConfigControl>>());
            auto* entry = static_cast<CssConfigControl*>(object.get());
            const TypeDesc* type = entry->GetType();
            if (type == TypeOf<CssNode>()) static_cast<CssNode*>(entry)->m_File = Attribute(*item, "File");
            else if (type == TypeOf<ControlsNode>()) static_cast<ControlsNode*>(entry)->m_File = Attribute(*item, "File");
            else if (type == TypeOf<SectionNode>()) static_cast<SectionNode*>(entry)->m_Name = Attribute(*item, "Name");
            // The list takes its own share of the entry here, before the local pointer goes out of
            // scope.
            record.m_Entries.push_back(share(entry));
        }
        record.m_Name = Attribute(*element, "Name");
        record.m_Condition = Attribute(*element, "Condition");
    }
    // Once the config has any section, the plain lists below are not read, even if no section
    // matches the requested name.
    if (!sections.empty()) {
        ApplyStyleSheetConfigSection(sections, section, context, mainSheet, controlSheet);
        return;
    }

    // The simple form: every main-sheet file, then every control-sheet file.
    const struct {
        const char* list;
        const shared_ptr<StyleSheet>& sheet;
    } lists[] = {{"Css", mainSheet}, {"Controls", controlSheet}};
    // Only the first "Css" and the first "Controls" element count, and either may be absent. File
    // elements without text are skipped.
    for (const auto& entry : lists) {
        tinyxml2::XMLElement* list = root->FirstChildElement(entry.list);
        if (!list) continue;
        for (tinyxml2::XMLElement* item = list->FirstChildElement("File"); item;
             item = item->NextSiblingElement("File")) {
            const char* text = item->GetText();
            if (text) LoadInto(entry.sheet, context, CStringA(text));
        }
    }
}

}  // namespace mirel::tm
