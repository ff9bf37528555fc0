#pragma once
// tm::StyleSheet: a skin's named set of ready values (colours, texts, numbers,
// vectors, rectangles, matrices, fonts, element templates, functors, nested
// providers, colour sources) that skin files look up by name through the
// data-source interface ("$css:RunRootMenu"). Each kind has its own table: one
// name may stand in several tables, and a lookup only sees the table of the
// kind it asks for. The tables are filled by the style-sheet loader; only the
// provider name is serialized.
//
//     sheet->m_Colors["Accent"] = tm::Color{...};
//     tm::Color accent;
//     if (sheet->FindColor("Accent", accent)) ...
//
// Main thread only.

#include <cstdint>
#include <map>

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

class StyleSheet : public SceneDataProvider {
public:
    // Names compare bytewise (TDesC8::Compare); lookups by view allocate nothing.
    struct NameLess {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    template <class V>
    using Table = std::map<CStringA, V, NameLess>;

    StyleSheet() = default;
    // A copy copies the name and every table; the objects in the tables are shared.
    StyleSheet(const StyleSheet&) = default;
    ~StyleSheet() override;

    TDesC8 GetClassName() const override { return "StyleSheet"; }
    const TypeDesc* GetType() const override;

    TDesC8 GetType() override { return TDesC8(); }
    // The nested provider of that name; when it answers an item "clone", that
    // fresh copy instead of the shared provider.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    Functor GetFunctor(const TDesC8& name) override;
    // Fonts for the type of tm::shared_ptr<tm::Font>, element templates for
    // tm::shared_ptr<tm::BaseSGElement>, colour sources for
    // tm::shared_ptr<tm::IUniformSource<tm::Color>>; any other type gives null.
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;

    Table<Color> m_Colors;
    Table<CStringA> m_StringIds;
    Table<CString> m_Strings;
    Table<shared_ptr<Referenced>> m_Fonts;       // tm::Font objects
    Table<shared_ptr<Referenced>> m_Elements;    // tm::BaseSGElement templates
    Table<shared_ptr<Referenced>> m_Generators;  // started generators; never looked up
    Table<Functor> m_Functors;
    Table<shared_ptr<SceneDataProvider>> m_Items;
    Table<int32_t> m_Ints;
    Table<float> m_Reals;
    Table<TVec2<float>> m_Vec2s;
    Table<TVec3<float>> m_Vec3s;
    Table<TBox2D<int32_t>> m_Rects;
    Table<TMatrix4<float>> m_Matrices;
    Table<shared_ptr<Referenced>> m_GlobalColors;  // tm::IUniformSource<tm::Color> objects
};
TM_TYPE_NAME("class tm::StyleSheet", StyleSheet)

}  // namespace mirel::tm
