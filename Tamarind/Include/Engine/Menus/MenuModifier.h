#pragma once
// tm::MenuModifier: a menu description merged into a menu's own; its
// "ComponentContent" entries tell the menu's components which data to show,
// its "Overviews" how the menu looks when a neighbour previews it.
//
//     <MenuModifier OnBack="Menu:Close">
//       <ComponentContent Name="list" DataType="movies" DataSourceId="Movies"/>
//       <Overviews><Overview Type="right"><SourceScene>...</SourceScene></Overview></Overviews>
//     </MenuModifier>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/MenuInfo.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class DataSource;
class SceneDataProvider;

class MenuModifier : public MenuInfo {
public:
    // What one component of the menu is to show.
    struct ComponentContent : ISerializable {
        ComponentContent();
        ComponentContent(const ComponentContent& other);
        ComponentContent& operator=(const ComponentContent& other);
        ~ComponentContent() override;

        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override;
        // "Name", "DataType", "DataSourceId", "PreviewContent", "Width", then
        // the provider (the first child element, by its class).
        void Serialize(ISerializator& serializator) override;

        CStringA m_Name;
        CStringA m_DataType;
        CStringA m_DataSourceId;
        shared_ptr<SceneDataProvider> m_Provider;
        int32_t m_Width = 4;
        int32_t m_PreviewContent = 1;
    };

    MenuModifier();
    // Shares providers, scenes and the data source.
    MenuModifier(const MenuModifier& other);
    ~MenuModifier() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The "ComponentContent" items, "Overviews", then the menu description.
    void Serialize(ISerializator& serializator) override;

    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // Every content without a provider gets the data source's provider named
    // by its data-source id (or stays empty: no source, unknown id).
    void ResolveContents();
    // Copies the first overview of that type into `overview`; false (and the
    // output unchanged) when there is none.
    bool FindOverview(int32_t type, Overview& overview) const;

    std::vector<ComponentContent> m_Contents;
    std::vector<Overview> m_Overviews;
    weak_ptr<DataSource> m_DataSource;
};
TM_TYPE_NAME("class tm::MenuModifier", MenuModifier)
TM_TYPE_NAME("struct tm::MenuModifier::ComponentContent", MenuModifier::ComponentContent)

}  // namespace mirel::tm
