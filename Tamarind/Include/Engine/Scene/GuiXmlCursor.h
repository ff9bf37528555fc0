#pragma once
// The scene loader's XML side. tm::GuiConvertStrategy turns attribute texts
// into typed values by the scene-file conventions ('$' data-source names, '?'
// expressions, '@' string ids, 'S'/'s' screen scaling, short box and matrix
// forms); tm::GuiXmlCursor is the XML reader cursor with those conversions and
// the loader's rules for shared objects; tm::GuiXmlLoader reads one scene file.
//
//     tm::GuiConversionState state(context.Services, context.Sources);
//     tm::GuiConvertStrategy strategy(&state);
//     int32_t width = 0;
//     strategy.Convert(tm::MakeMember("Width", width), "S100");  // 150 at ScaleFactor 1.5
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Engine/Scene/GuiScene.h"
#include "Serialization/XmlReader.h"

#include <cstdint>

namespace mirel::tm {

class CalculatorService;
class GuiXmlCursor;
class IUniformFactory;

// Member flag of the loader's cursor: the child element named like the member
// names the object's class in its "TypeName" attribute.
constexpr uint32_t kTypeNamedMember = 0x10;

// A design-grid value on the screen: value × factor, ceiled for the form 'S',
// else rounded half away from zero.
float ScaleByForm(float value, float factor, char form);

// What the conversions of one read share.
struct GuiConversionState {
    GuiConversionState(IServiceProvider* services, const weak_ptr<DataSource>& sources);

    IServiceProvider* Services = nullptr;
    weak_ptr<DataSource> Sources;            // the chain '$' and '@' names are asked of
    weak_ptr<CalculatorService> Calculator;  // taken from Services on the first '?' text
    TVec2<float> Scale{1.0f, 1.0f};          // the resolution's ScaleFactor
    int32_t LayoutFlags = 0;                 // bit 0: right-to-left
};

// The scene-file conversions; types without a rule of their own read as the
// plain reader reads them.
struct GuiConvertStrategy : private_xml_reader::DefaultConvertStrategy {
    GuiConvertStrategy() = default;
    explicit GuiConvertStrategy(GuiConversionState* state) noexcept : State(state) {}

    using DefaultConvertStrategy::Convert;
    void Convert(const M::Member<CString>& member, const TDesC8& text) const;
    void Convert(const M::Member<CStringA>& member, const TDesC8& text) const;
    void Convert(const M::Member<int32_t>& member, const TDesC8& text) const;
    void Convert(const M::Member<uint32_t>& member, const TDesC8& text) const;
    void Convert(const M::Member<float>& member, const TDesC8& text) const;
    void Convert(const M::Member<Color>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec2<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TVec3<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox2D<int32_t>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox2D<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TBox3D<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TQuat<float>>& member, const TDesC8& text) const;
    void Convert(const M::Member<TMatrix4<float>>& member, const TDesC8& text) const;

    // The expression's value against the state's calculator and chain.
    variant Calculate(const TDesC8& expression) const;

    GuiConversionState* State = nullptr;
};

// The loader's part in reading: its own element names and the members that
// are written as texts.
class IGuiCustomObjectFactory {
public:
    virtual ~IGuiCustomObjectFactory();
    // Makes and stores the object for one of the loader's element names;
    // false leaves creation to the object factory.
    virtual bool CreateObject(GuiXmlCursor& cursor, const TDesC8& className,
                              ISerializator::ObjectHolder& holder) = 0;
    virtual void ResolveFunctorMember(const TDesC8& text, Functor& functor) = 0;
    // Fills an object member written as a text (font, material, layout box, alignment).
    virtual void ReadTextObject(const TDesC8& text, IStringMappedObject& holder) = 0;
    virtual void ResolveMaterialMember(const TDesC8& text, IStringMappedObject& holder) = 0;
};

class GuiXmlCursor : public private_xml_reader::Cursor<GuiConvertStrategy> {
public:
    using Base = private_xml_reader::Cursor<GuiConvertStrategy>;

    GuiXmlCursor(XmlReaderBase& reader, tinyxml2::XMLElement* root, GuiConversionState& state,
                 IGuiCustomObjectFactory& custom);

    // A found text goes to the loader's ReadTextObject, else the object is read as an element.
    void Process(const Member<IStringMappedObject>& member) override;
    // With the right-to-left flag, an enumeration whose table has a mirrored
    // reader reads through it.
    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<Functor>& member) override;
    // Item members, type-named members and "AnimaControl" first, then the general rule.
    void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) override;
    using Base::Process;

    GuiConversionState& GetState() const noexcept { return *m_Strategy.State; }
    XmlReaderBase& GetReader() const noexcept { return m_Reader; }

    // Reads every child element of the current element as a new item of the
    // array member, in document order, after the items it holds (before them
    // with `front`).
    void ReadChildItems(const Member<>& member, IContainerIO& container, bool front);
    // Queues a reference for ResolveReferences, as a reference member read here would be.
    void DeferReference(const TDesC8& id, void* target, Reference::AssignFunction assign);
    // Moves the queued references to `to`, which resolves them with its own.
    void AppendReferences(GuiXmlCursor& to);
    // Objects by class name come from `factory` (borrowed) from now on.
    void UseFactory(IObjectsFactory& factory) noexcept { m_Factory = &factory; }

protected:
    // Creation by class name through the object factory, with the element's
    // GTS name bindings read before and applied to the new object's name after.
    void ProcessSharedGroupImpl(const Member<>& member, ObjectHolder& holder);
    // Each answers true when the member is done.
    bool ReadItem(const Member<>& member, ObjectHolder& holder);

    IGuiCustomObjectFactory* m_Custom;

private:
    bool ReadTypeNamed(const Member<>& member, ObjectHolder& holder);
    bool ReadAnimaControl(ObjectHolder& holder);
    // The loader's object for the element (read with the element current), declared under its "DeclRef".
    bool CreateByLoader(tinyxml2::XMLElement* element, const TDesC8& className, ObjectHolder& holder);
    // Enters the object under the element's "DeclRef", when it has one.
    void Declare(tinyxml2::XMLElement* element, const shared_ptr<Referenced>& object);
};

// Applies an element to an existing object instead of creating one: members
// the element does not mention stay as they are. Objects written as texts,
// functors and plain values read as the reading cursor reads them; group
// members are entered, arrays get new items, and shared objects are left
// alone but for "Material", an appearance's geometry box and alignment,
// items and type-named members.
class GuiXmlModifyCursor final : public GuiXmlCursor {
public:
    GuiXmlModifyCursor(XmlReaderBase& reader, tinyxml2::XMLElement* element, GuiConversionState& state,
                       IGuiCustomObjectFactory& custom);

    // Only a found text counts (ReadTextObject); the object is never read from an element.
    void Process(const Member<IStringMappedObject>& member) override;
    void ProcessGroup(const Member<>& member, ISerializable& object) override;
    void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) override;
    // A named array only: each of its item elements is read by a new reading
    // cursor and appended; the elements stay in the document.
    void ProcessArray(const Member<>& member, IContainerIO& container) override;
    void ProcessArrayInPlace(const Member<>& member, IContainerIO& container) override;
    using GuiXmlCursor::Process;

private:
    void ModifyGeometry(ObjectHolder& holder);
};

// Reads one XML scene file; lives for one load.
class GuiXmlLoader final : public IGuiCustomObjectFactory, public XmlReaderBase {
public:
    // Reads and parses the whole file.
    GuiXmlLoader(File& file, const SceneLoadContext& context);
    ~GuiXmlLoader() override;

    // False without a "Scene" element or a root; throws what reading throws
    // ("XmlParsing error", "CStringA value not found", ...).
    bool Load(GuiScene& scene);

    bool CreateObject(GuiXmlCursor& cursor, const TDesC8& className, ISerializator::ObjectHolder& holder) override;
    void ResolveFunctorMember(const TDesC8& text, Functor& functor) override;
    void ReadTextObject(const TDesC8& text, IStringMappedObject& holder) override;
    void ResolveMaterialMember(const TDesC8& text, IStringMappedObject& holder) override;

    const SceneLoadContext& GetContext() const noexcept { return m_Context; }

    // "Include": an element from another file, from the data sources or from
    // the scene read so far, adjusted by its "Modify" and "ModifyAnimator"
    // children and its own attributes. A missing file that is not optional throws.
    void ProcessInclude(GuiXmlCursor& cursor, ISerializator::ObjectHolder& holder);
    // "DataSource": a data provider of the chain (or of a '?' expression),
    // adjusted by its "Modify" children and its own attributes.
    void ProcessDataSource(GuiXmlCursor& cursor, ISerializator::ObjectHolder& holder);
    // "element" or "element:member path" in the scene read so far; null when absent.
    shared_ptr<Referenced> SelectObject(const TDesC8& source, GuiXmlCursor& cursor);

private:
    // The builders of "Rectangle", "RoundedRectangle", "Parametrizator",
    // "SmartAnimator", "Cone", "Cylinder", "Sphere" and "IMAX"; false for any other name.
    bool BuildShape(GuiXmlCursor& cursor, const TDesC8& className, ISerializator::ObjectHolder& holder);
    void ApplyIncludeModify(GuiXmlCursor& cursor, tinyxml2::XMLElement* modify,
                            const shared_ptr<BaseSGElement>& object);
    void ApplyModifyAnimator(GuiXmlCursor& cursor, tinyxml2::XMLElement* modify,
                             const shared_ptr<BaseSGElement>& object);
    IUniformFactory& Uniforms();
    IMaterialCache* ServiceMaterials();
    // A "Configuration" element as a script (unnamed); its "Modify" and "Call"
    // children append statements, each reading problem logged and skipped.
    shared_ptr<scripts::Script> ReadConfiguration(tinyxml2::XMLElement* element);
    void ReadConfigurationModify(tinyxml2::XMLElement* element, scripts::Script& script);
    void ReadConfigurationCall(tinyxml2::XMLElement* element, scripts::Script& script);

    SceneLoadContext m_Context;
    weak_ptr<DataSource> m_Sources;  // the context's chain ("$local" in front while a "LocalCss" scene is read)
    shared_ptr<BaseSGElement>* m_RootSlot = nullptr;
    GuiScene::Configurations m_Configurations;
    IMaterialCache* m_ServiceMaterials = nullptr;
    bool m_ServiceMaterialsAsked = false;
};

namespace tm_private {
// The scene loader's file reading: binary for a name ending in ".lcb", else XML.
void ReadSceneFile(const TDesC8& path, const SceneLoadContext& context, GuiScene& result);
}  // namespace tm_private

}  // namespace mirel::tm
