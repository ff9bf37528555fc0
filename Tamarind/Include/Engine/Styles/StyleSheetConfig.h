#pragma once
// The style-sheet configuration (css_config.xml): which sheet files go into
// the application's main sheet ("$css") and control sheet ("$controls").
//
//     <Config>
//       <Section Name="Initial" Condition="?IsHd">
//         <Css File="css/base.xml"/><SectonId Name="Common"/><Controls File="css/controls.xml"/>
//       </Section>
//     </Config>
//
// Without any "Section" the simple form <Config><Css><File>…</File></Css>
// <Controls><File>…</File></Controls></Config> lists the files directly.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

#include <vector>

namespace mirel::tm {

class StyleSheet;
struct SceneLoadContext;

// An entry of a section; the base itself is the inert entry of unknown tags.
class CssConfigControl : public Referenced, public ISerializable {
public:
    ~CssConfigControl() override;
    TDesC8 GetClassName() const override { return "CssConfigControl"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator&) override {}
};

// "Css": a file for the main sheet.
class CssNode : public CssConfigControl {
public:
    TDesC8 GetClassName() const override { return "CssNode"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    CStringA m_File;
};

// "Controls": a file for the control sheet.
class ControlsNode : public CssConfigControl {
public:
    TDesC8 GetClassName() const override { return "ControlsNode"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    CStringA m_File;
};

// "SectonId": applies the sections of that name at this point.
class SectionNode : public CssConfigControl {
public:
    TDesC8 GetClassName() const override { return "SectionNode"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    CStringA m_Name;
};

struct CssConfigSection {
    std::vector<shared_ptr<CssConfigControl>> m_Entries;
    CStringA m_Name;
    CStringA m_Condition;  // an expression; empty applies always
};
using CssConfigSections = std::vector<CssConfigSection>;

// Entries by tag: "Css", "Controls", "SectonId"; any other an inert entry.
class StyleSheetConfigFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;
};

// Reads the configuration and loads the files of every section named
// `section` (or, without sections, every listed file) into the two sheets.
// A missing file does nothing; a malformed one throws the XML reader's
// tm::Exception.
void ReadStyleSheetConfig(const SceneLoadContext& context, const TDesC8& path, const TDesC8& section,
                          const shared_ptr<StyleSheet>& mainSheet, const shared_ptr<StyleSheet>& controlSheet);

// Applies every section of that name whose condition holds, in file order;
// a section that is already being applied (a cycle) is skipped and logged.
void ApplyStyleSheetConfigSection(const CssConfigSections& sections, const TDesC8& name,
                                  const SceneLoadContext& context, const shared_ptr<StyleSheet>& mainSheet,
                                  const shared_ptr<StyleSheet>& controlSheet);

TM_TYPE_NAME("class tm::CssConfigControl", CssConfigControl)
TM_TYPE_NAME("class tm::CssNode", CssNode)
TM_TYPE_NAME("class tm::ControlsNode", ControlsNode)
TM_TYPE_NAME("class tm::SectionNode", SectionNode)

}  // namespace mirel::tm
