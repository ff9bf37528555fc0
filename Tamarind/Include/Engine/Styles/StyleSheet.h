#pragma once
// tm::StyleSheet: a skin's named set of ready values (colours, texts, numbers,
// vectors, rectangles, matrices, fonts, element templates, functors, nested
// providers, colour sources) that skin files look up by name through the
// data-source interface ("$css:RunRootMenu"). Each kind has its own table: one
// name may stand in several tables, and a lookup only sees the table of the
// kind it asks for. Load fills the tables from a sheet file of value controls
// (Engine/Styles/StyleSheetControls.h); only the provider name is serialized.
//
//     sheet->m_Colors["Accent"] = tm::Color::FromRGBA(0xFF, 0x80, 0x00, 0xFF);
//     tm::Color accent;
//     if (sheet->FindColor("Accent", accent)) {
//         // accent is the sheet's colour
//     }
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/SceneDataProvider.h"
#include "Graphics/Font.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/UniformSource.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class ScriptImpl;
struct SceneLoadContext;

class StyleSheet : public SceneDataProvider {
public:
    // Names compare bytewise (TDesC8::Compare); lookups by view allocate nothing.
    struct NameLess {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    template <class V>
    using Table = std::map<CStringA, V, NameLess>;

    StyleSheet();
    // A copy copies the name, m_Text and every table; the objects in the
    // tables and the script runtime are shared.
    StyleSheet(const StyleSheet&);
    // Releases the script runtime first, then the tables.
    ~StyleSheet() override;

    // Loads one sheet file: the direct children of its root group, which must
    // be exactly a tm::Group, go by class into the tables (a later entry of a
    // name replaces an earlier one). False when the file is missing (tested
    // first when `testExists`), does not load or has another root; then
    // nothing is stored. Generators in the file are started here, once.
    bool Load(const SceneLoadContext& context, const TDesC8& path, bool testExists);

    TDesC8 GetClassName() const override { return "StyleSheet"; }
    const TypeDesc* GetType() const override;

    TDesC8 GetType() override { return TDesC8(); }
    // The nested provider of that name; when it answers an item "clone", that
    // fresh copy instead of the shared provider.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    Functor GetFunctor(const TDesC8& name) override;
    // Fonts for the type of tm::shared_ptr<tm::Font>; for
    // tm::shared_ptr<tm::BaseSGElement> a new deep copy of the element
    // template on every call, node-initialised with `services` when they are
    // given; colour sources for tm::shared_ptr<tm::IUniformSource<tm::Color>>
    // (the same object every time); any other type gives null.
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

    shared_ptr<ScriptImpl> m_Script;  // runs inline scripts; made by the first one loaded
    CStringA m_Text;                  // kept and copied, not serialized
    Table<Color> m_Colors;
    Table<CStringA> m_StringIds;
    Table<CString> m_Strings;
    Table<shared_ptr<Font>> m_Fonts;
    Table<shared_ptr<BaseSGElement>> m_Elements;    // templates, handed out as clones
    Table<shared_ptr<BaseSGElement>> m_Generators;  // started generators; never looked up
    Table<Functor> m_Functors;
    Table<shared_ptr<SceneDataProvider>> m_Items;
    Table<int32_t> m_Ints;
    Table<float> m_Reals;
    Table<TVec2<float>> m_Vec2s;
    Table<TVec3<float>> m_Vec3s;
    Table<TBox2D<int32_t>> m_Rects;
    Table<TMatrix4<float>> m_Matrices;
    Table<shared_ptr<IUniformSource<Color>>> m_GlobalColors;
};
TM_TYPE_NAME("class tm::StyleSheet", StyleSheet)

}  // namespace mirel::tm
