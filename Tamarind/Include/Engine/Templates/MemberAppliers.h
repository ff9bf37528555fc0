#pragma once
// The member walkers that change a built scene by member path (path syntax:
// Serialization/MemberFinder.h; "AnimaControl:" reaches an animator's time
// control): tm::ConfigurationApplier sets the member from a text by the
// scene-file conventions, tm::MemberApplier lets a GUI XML cursor fill it,
// tm::ObjectSelector answers the object it holds. tm::ModifyVariable is the
// usual entry:
//
//     tm::ModifyVariable(*element, "Material:color", "ff0000", services, sources);
//
// Main thread only.

#include "Engine/Scene/GuiXmlCursor.h"
#include "Serialization/MemberSelector.h"

#include <vector>

namespace mirel::tm {

class IMaterialCache;
class IUniformFactory;

// What a tm::ConfigurationApplier and its nested walkers share.
struct ConfigurationApplierContext {
    struct DeferredReference {
        CStringA id;
        void* target = nullptr;
        ISerializator::Reference::AssignFunction assign = nullptr;
    };

    // `value` belongs to the caller and outlives the walk.
    ConfigurationApplierContext(const TDesC8& value, IServiceProvider* services, const weak_ptr<DataSource>& sources);

    // Taken from the service provider on first use; may be null.
    IMaterialCache* Materials();
    IUniformFactory* UniformFactory();

    TDesC8 Value;
    GuiConversionState Conversion;  // services, chain, calculator, scale and layout flags
    std::vector<DeferredReference> References;  // reference members named by the path, id = Value

private:
    IMaterialCache* m_Materials = nullptr;
    IUniformFactory* m_UniformFactory = nullptr;
    bool m_MaterialsAsked = false;
    bool m_UniformFactoryAsked = false;
};

// Sets the member a path names from the context's text.
class ConfigurationApplier final : public MemberSelector<ConfigurationApplier, ConfigurationApplierContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::ConfigurationApplier,struct tm::ConfigurationApplierContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::ConfigurationApplier,struct tm::ConfigurationApplierContext>::"
        "ProcessSharedGroup";

    ConfigurationApplier(const TDesC8& path, ConfigurationApplierContext* context) noexcept
        : MemberSelector(path, context) {}
    ~ConfigurationApplier() override;

    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<Functor>& member) override;
    void Process(const Member<variant>& member) override;
    void ProcessReference(const Member<>& member, Reference& reference) override;
    using MemberSelector::Process;

    // Only a material member: the material of that file name from the material cache.
    void ProcessSharedValue(const Member<>& member, ISerializator::ObjectHolder& holder);
    // The uniform of the rest of the path: its value by the variant rule, or
    // the uniform set (made when missing) through the uniform factory.
    void ProcessUniform(Referenced& material, const char* function, int line);
    // A text-valued object (font, material, layout box, ...).
    void ProcessObjectValue(IStringMappedObject& holder);
    void ProcessUniformValue(const variant&) {}

    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        if (m_Found || member.name != m_Current) return;
        GuiConvertStrategy(&m_Context->Conversion).Convert(member, m_Context->Value);
        m_Found = true;
    }

    // The variant rule: the held value re-read from the text by its type
    // (ints, floats, float vectors, colours, colour and texture sources,
    // textures); any other type is left alone.
    static void SetVariant(variant& value, ConfigurationApplierContext& context);
};

// What a tm::MemberApplier and its nested walkers share: the cursor on the
// element that holds the new content.
struct MemberApplierContext {
    GuiXmlCursor* Cursor = nullptr;
};

// Lets the cursor fill the array the path names with the child elements of
// its current element; every other member the path names is only selected.
class MemberApplier final : public MemberSelector<MemberApplier, MemberApplierContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::MemberApplier,struct tm::MemberApplierContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::MemberApplier,struct tm::MemberApplierContext>::ProcessSharedGroup";
    // A shared material is walked into like any other object.
    static constexpr bool kSharedMaterialUniforms = false;

    MemberApplier(const TDesC8& path, MemberApplierContext* context) noexcept : MemberSelector(path, context) {}
    ~MemberApplier() override;

    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<Functor>& member) override;
    void Process(const Member<variant>& member) override;
    void ProcessArray(const Member<>& member, IContainerIO& container) override;
    using MemberSelector::Process;

    void ProcessSharedValue(const Member<>&, ISerializator::ObjectHolder&) {}
    void ProcessObjectValue(IStringMappedObject&) {}
    void ProcessUniformValue(const variant&) {}

    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        if (!m_Found && member.name == m_Current) m_Found = true;
    }
};

// The result of a tm::ObjectSelector: the object the path names, or null.
struct ObjectSelectorContext {
    shared_ptr<Referenced> Object;
};

class ObjectSelector final : public MemberSelector<ObjectSelector, ObjectSelectorContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::ObjectSelector,struct tm::ObjectSelectorContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::ObjectSelector,struct tm::ObjectSelectorContext>::ProcessSharedGroup";

    ObjectSelector(const TDesC8& path, ObjectSelectorContext* context) noexcept : MemberSelector(path, context) {}
    ~ObjectSelector() override;

    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<Functor>& member) override;
    void Process(const Member<variant>& member) override;
    using MemberSelector::Process;

    void ProcessSharedValue(const Member<>& member, ISerializator::ObjectHolder& holder);
    void ProcessObjectValue(IStringMappedObject& holder);
    void ProcessUniformValue(const variant&) {}

    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        if (!m_Found && member.name == m_Current) m_Found = true;
    }
};

// Sets one member of `target` from a text by the scene-file conventions; a
// path that names nothing logs a warning and changes nothing. A missing
// material uniform is made. Reference members cannot be set this way.
void ModifyVariable(ISerializable& target, const TDesC8& path, const TDesC8& value, IServiceProvider* services,
                    const weak_ptr<DataSource>& sources);

// The same with the data source the service provider answers; reference
// members go to the cursor, which resolves them with the file's references.
void ModifyVariableWeak(GuiXmlCursor& cursor, ISerializable& target, const TDesC8& path, const TDesC8& value,
                        IServiceProvider* services);

}  // namespace mirel::tm
