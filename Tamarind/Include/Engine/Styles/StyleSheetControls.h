#pragma once
// The value controls of style-sheet files: small elements that each carry one
// named value, written as the children of a sheet file's root group and taken
// by tm::StyleSheet::Load into its tables. In any other scene they draw and do
// nothing.
//
//     <Group>
//       <ColorControl Name="Accent" Color="ff2080ff"/>
//       <IntControl Name="Period" Value="30"/>
//       <FunctorControl Name="Open"><Call Functor="Open"/></FunctorControl>
//     </Group>
//
// Also the two colour sources a sheet hands out (tm::SharedUniform,
// tm::GlobalUniform) and tm::StyleSheetFactory, the factory of sheet files.
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/SceneDataProvider.h"
#include "Graphics/Font.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/UniformSource.h"
#include "Serialization/Serializator.h"

#include <cstdint>

namespace mirel::tm {

// A control of one value serialized as one attribute after the element base.
// Copies copy the value (texts share their representation).
template <class T, const char* ClassName, const char* Key>
class ValueControl : public BaseSGElement {
public:
    ValueControl() = default;
    explicit ValueControl(const T& value) : m_Value(value) {}
    ValueControl(const ValueControl&) = default;

    TDesC8 GetClassName() const override { return ClassName; }
    const TypeDesc* GetType() const override { return TypeOf<ValueControl<T, ClassName, Key>>(); }
    void Serialize(ISerializator& serializator) override {
        BaseSGElement::Serialize(serializator);
        serializator.Process(MakeMember(Key, m_Value, MemberFlags::Attribute));
    }
    shared_ptr<BaseSGElement> Copy() override { return shared_ptr<BaseSGElement>(new ValueControl(*this)); }

    T m_Value{};
};

namespace style_keys {
inline constexpr char kValue[] = "Value";
inline constexpr char kColor[] = "Color";
inline constexpr char kColorControl[] = "ColorControl";
inline constexpr char kGlobalColorControl[] = "GlobalColorControl";
inline constexpr char kStringIdControl[] = "StringIdControl";
inline constexpr char kStringControl[] = "StringControl";
inline constexpr char kIntControl[] = "IntControl";
inline constexpr char kRealControl[] = "RealControl";
inline constexpr char kVec2Control[] = "Vec2Control";
inline constexpr char kVec3Control[] = "Vec3Control";
inline constexpr char kRectControl[] = "RectControl";
inline constexpr char kMatrixControl[] = "MatrixControl";
}  // namespace style_keys

// The colour controls start at 0xFFFF007F; the numeric ones at zero.
TM_TYPE_NAME("class tm::ValueControl<ColorControl>",
             ValueControl<Color, style_keys::kColorControl, style_keys::kColor>)
TM_TYPE_NAME("class tm::ValueControl<GlobalColorControl>",
             ValueControl<Color, style_keys::kGlobalColorControl, style_keys::kColor>)
class ColorControl : public ValueControl<Color, style_keys::kColorControl, style_keys::kColor> {
public:
    ColorControl() : ValueControl(Color(0xFFFF007Fu)) {}
    const TypeDesc* GetType() const override;
    shared_ptr<BaseSGElement> Copy() override;
};
class GlobalColorControl : public ValueControl<Color, style_keys::kGlobalColorControl, style_keys::kColor> {
public:
    GlobalColorControl() : ValueControl(Color(0xFFFF007Fu)) {}
    const TypeDesc* GetType() const override;
    shared_ptr<BaseSGElement> Copy() override;
};
using StringIdControl = ValueControl<CStringA, style_keys::kStringIdControl, style_keys::kValue>;
using StringControl = ValueControl<CString, style_keys::kStringControl, style_keys::kValue>;
using IntControl = ValueControl<int32_t, style_keys::kIntControl, style_keys::kValue>;
using RealControl = ValueControl<float, style_keys::kRealControl, style_keys::kValue>;
using Vec2Control = ValueControl<TVec2<float>, style_keys::kVec2Control, style_keys::kValue>;
using Vec3Control = ValueControl<TVec3<float>, style_keys::kVec3Control, style_keys::kValue>;
using RectControl = ValueControl<TBox2D<int32_t>, style_keys::kRectControl, style_keys::kValue>;
using MatrixControl = ValueControl<TMatrix4<float>, style_keys::kMatrixControl, style_keys::kValue>;

// "Font": a font reference resolved through the data sources in scope; a
// reference that finds nothing leaves the font empty.
class FontControl : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "FontControl"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    shared_ptr<BaseSGElement> Copy() override;

    shared_ptr<Font> m_Font;
};

// "Func", a functor reference, or else the inline script of its child
// statements. The control owns its script; a copy copies the script's name
// and shares its statements.
class FunctorControl : public BaseSGElement {
public:
    FunctorControl() = default;
    FunctorControl(const FunctorControl& other);

    TDesC8 GetClassName() const override { return "FunctorControl"; }
    const TypeDesc* GetType() const override;
    // The base part, "Func", then the script's "Name" and statements.
    void Serialize(ISerializator& serializator) override;
    shared_ptr<BaseSGElement> Copy() override;

    Functor m_Functor;
    scripts::Script m_Script;
};

// A data-provider template, kept in one child element created by class name.
class DataProviderSource : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "DataProviderSource"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    shared_ptr<BaseSGElement> Copy() override;

    shared_ptr<SceneDataProvider> m_Provider;
};

// A uniform source holding one value; a clone is a new source of that value.
template <class T>
class SharedUniform : public IUniformSource<T> {
public:
    explicit SharedUniform(const T& value = T()) : m_Value(value) {}

    bool GetValue(T& value) override {
        value = m_Value;
        return true;
    }
    T* GetValuePointer() override { return &m_Value; }
    shared_ptr<IUniformSource<T>> Clone() override { return shared_ptr<IUniformSource<T>>(new SharedUniform(m_Value)); }

    T m_Value;
};

// A shared value that scene clones keep sharing: its clone is itself.
template <class T>
class GlobalUniform : public SharedUniform<T> {
public:
    using SharedUniform<T>::SharedUniform;
    shared_ptr<IUniformSource<T>> Clone() override { return share<IUniformSource<T>>(this); }
};

// Makes the value controls for members of element type and hands every other
// request to the wrapped factory (borrowed; it must outlive this one).
class StyleSheetFactory final : public IObjectsFactory {
public:
    explicit StyleSheetFactory(IObjectsFactory* wrapped) : m_Wrapped(wrapped) {}
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;

    IObjectsFactory* m_Wrapped;
};

TM_TYPE_NAME("class tm::ColorControl", ColorControl)
TM_TYPE_NAME("class tm::GlobalColorControl", GlobalColorControl)
TM_TYPE_NAME("class tm::StringIdControl", StringIdControl)
TM_TYPE_NAME("class tm::StringControl", StringControl)
TM_TYPE_NAME("class tm::IntControl", IntControl)
TM_TYPE_NAME("class tm::RealControl", RealControl)
TM_TYPE_NAME("class tm::Vec2Control", Vec2Control)
TM_TYPE_NAME("class tm::Vec3Control", Vec3Control)
TM_TYPE_NAME("class tm::RectControl", RectControl)
TM_TYPE_NAME("class tm::MatrixControl", MatrixControl)
TM_TYPE_NAME("class tm::FontControl", FontControl)
TM_TYPE_NAME("class tm::FunctorControl", FunctorControl)
TM_TYPE_NAME("class tm::DataProviderSource", DataProviderSource)

}  // namespace mirel::tm
