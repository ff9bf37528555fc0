#pragma once
// tm::PictureTileInfo: the record of one picture tile (its type, text,
// preview and picture names, click handler and play switch), declared in skin
// files as "PictureTile" and bound by menus and generators through
// data-source paths.
//
//     <PictureTile Name="tile" Preview="p.png" OnClick="Play"/>
//
// The record answers its type:
//
//     tile->GetType();  // "PictureTile"
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::tm {

class PictureTileInfo : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "PictureTileInfo"; }
    const TypeDesc* GetType() const override;
    // "Name", "Type", "Text", "Preview", "Picture", "OnClick", "EnablePlay", all attributes.
    void Serialize(ISerializator& serializator) override;

    // The "Type" text.
    TDesC8 GetType() override { return m_Type.Des(); }
    // "OnClick"; any other name: the empty functor.
    Functor GetFunctor(const TDesC8& name) override;
    // "Name", "Type", "Preview", "Picture".
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "Text".
    bool GetString(const TDesC8& name, CString& value) override;
    // "EnablePlay".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetStringId;
    using DataSource::GetString;
    using DataSource::GetInt;

    CStringA m_Type{"PictureTile"};
    CString m_Text;
    CStringA m_Preview;
    CStringA m_Picture;
    Functor m_OnClick;
    int32_t m_EnablePlay = 0;
};
TM_TYPE_NAME("class tm::PictureTileInfo", PictureTileInfo)

}  // namespace mirel::tm
