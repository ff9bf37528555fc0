#pragma once
// tm::Output: the plain texture uniform source, answering the texture it
// holds (a player's video picture, a still picture). Whoever renders the
// picture replaces m_Texture; materials read it at each draw.
//
//     tm::shared_ptr<tm::Output> output(new tm::Output(texture));
//     material.SetUniform("sampler", tm::shared_ptr<tm::IUniformSource<tm::shared_ptr<tm::Texture>>>(output));
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/UniformSource.h"

namespace mirel::tm {

class Texture;

class Output final : public IUniformSource<shared_ptr<Texture>> {
public:
    explicit Output(shared_ptr<Texture> texture = nullptr);
    ~Output() override;

    // Always true: the texture held, null or not.
    bool GetValue(shared_ptr<Texture>& value) override;
    // The address of the held texture pointer.
    shared_ptr<Texture>* GetValuePointer() override;
    // A new output on the same texture.
    shared_ptr<IUniformSource<shared_ptr<Texture>>> Clone() override;

    shared_ptr<Texture> m_Texture;
};
TM_TYPE_NAME("class tm::Output", Output)

}  // namespace mirel::tm
