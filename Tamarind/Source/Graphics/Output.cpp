/*
 * Keeps one texture and serves it as a uniform source, by value or through the address of the kept
 * pointer; a clone shares the same texture object.
 */
#include "Graphics/Output.h"

#include "Graphics/Texture.h"

namespace mirel::tm {

Output::Output(shared_ptr<Texture> texture) : m_Texture(std::move(texture)) {}

Output::~Output() = default;

bool Output::GetValue(shared_ptr<Texture>& value) {
    value = m_Texture;
    return true;
}

shared_ptr<Texture>* Output::GetValuePointer() { return &m_Texture; }

shared_ptr<IUniformSource<shared_ptr<Texture>>> Output::Clone() {
    return shared_ptr<IUniformSource<shared_ptr<Texture>>>(new Output(m_Texture));
}

}  // namespace mirel::tm
