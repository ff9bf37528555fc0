#pragma once
// tm::AbsoluteMaterialCore: a material description, renderer-neutral. For
// each rendering platform it names the shader files (parameters), the blend
// mode, the uniforms with their default texts and extra modes. Read from a
// ".mat" file or embedded in a scene file; the renderer turns it into its
// own core and never draws it:
//
//     <Material><Platform Name="GLES2">
//         <Transparent>Transparent</Transparent>
//         <Property><VertexShader>tex.vsh</VertexShader><FragmentShader>tex.fsh</FragmentShader></Property>
//         <UniformValues><Texture Name="Texture0"/><Color Name="Tint" Value="ffffff"/></UniformValues>
//         <Mode Name="Fade"><FragmentShader>fade.fsh</FragmentShader></Mode>
//     </Platform></Material>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/MaterialCore.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class FSFilter;

// The extended blend record of a platform: attributes "BlendEnable",
// "SrcFactor" and "DstFactor" (factors by name, tm::SrcFactorToText).
class Transparency : public Referenced, public ISerializable {
public:
    ~Transparency() override;
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    int32_t BlendEnable = 0;
    int32_t SrcFactor = 770;  // "SrcAlpha"
    int32_t DstFactor = 771;  // "OneMinusSrcAlpha"
};
TM_TYPE_NAME("class tm::Transparency", Transparency)

class AbsoluteMaterialCore : public MaterialCore {
public:
    // An element whose tag is the name and whose text is the value.
    struct Parameter {
        CStringA Name;
        CStringA Value;

        void Serialize(ISerializator& serializator);
    };

    // An element "Mode": attribute "Name"; every child element is a parameter.
    struct Mode {
        CStringA Name;
        std::vector<Parameter> Parameters;

        void Serialize(ISerializator& serializator);
    };

    // An element "Platform". Copies share the transparency record.
    class Platform : public Referenced, public ISerializable {
    public:
        ~Platform() override;
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override;
        // Attributes "Name", "Configuration"; elements "Transparent",
        // "TransparencyExt", "Property", "UniformValues", then the modes.
        void Serialize(ISerializator& serializator) override;

        CStringA Name;           // a platform name, or several keys separated by ';'
        CStringA Configuration;  // omitted when empty
        std::vector<SupportedUniform> UniformValues;
        std::vector<Parameter> Property;
        std::vector<Mode> Modes;
        int32_t Transparent = 0;  // blend mode (tm::BlendModeToText); not written when 0
        shared_ptr<Transparency> TransparencyExt;
    };

    AbsoluteMaterialCore() = default;
    // Copies the base members and shares the platforms.
    AbsoluteMaterialCore(const AbsoluteMaterialCore&) = default;
    ~AbsoluteMaterialCore() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // "Source" (attribute, omitted when empty), then, only when Source is
    // empty, the "Platform" elements.
    void Serialize(ISerializator& serializator) override;

    // A description is never drawn.
    bool SendToRender(Renderer&, Material&) override { return true; }
    bool IsTransparent() override { return false; }
    AbsoluteMaterialCore* AsAbsolute() override { return this; }
    void Reload(Renderer&) override {}

    // Reads the file that m_Source names into this description: the first
    // "Material" element, whose "Source" attribute, when set, suppresses
    // the platforms; m_Source stays the path. Throws "TMCHECKM: File not
    // found: <path>" for a missing file and the XML reader's error for a
    // malformed one; a file without a "Material" element is logged and gives
    // no platforms.
    static void Load(AbsoluteMaterialCore& description, FSFilter& fileSystem);

    std::vector<shared_ptr<Platform>> m_Platforms;  // in file order
};
TM_TYPE_NAME("class tm::AbsoluteMaterialCore", AbsoluteMaterialCore)
TM_TYPE_NAME("struct tm::AbsoluteMaterialCore::Parameter", AbsoluteMaterialCore::Parameter)
TM_TYPE_NAME("struct tm::AbsoluteMaterialCore::Mode", AbsoluteMaterialCore::Mode)
TM_TYPE_NAME("class tm::AbsoluteMaterialCore::Platform", AbsoluteMaterialCore::Platform)

}  // namespace mirel::tm
