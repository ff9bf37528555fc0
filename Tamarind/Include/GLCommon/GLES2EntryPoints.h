/*
 * Lists the core GL function names once and turns that list into a struct of function pointers.
 * The list macro takes another macro as its argument and applies it to each name, so code that
 * fills or names the entries can expand the same list and stay in step with the struct. It puts
 * nothing between the entries, so the macro passed in must supply its own comma or semicolon.
 */
#pragma once
// The 142 entry points of the OpenGL ES 2.0 core, in the standard header's
// (alphabetical) order, as one X-macro list, and the table that holds them:
//
//     #define NAME_OF(name) #name,
//     const char* names[] = {TM_GLES2_ENTRY_POINTS(NAME_OF)};
//     static_assert(sizeof(names) / sizeof(names[0]) == 142);
//
// Each member has the type of the library's own function. Main thread only.

#include <GLES2/gl2.h>

// clang-format off
#define TM_GLES2_ENTRY_POINTS(X) \
    X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) \
    X(glBindBuffer) X(glBindFramebuffer) X(glBindRenderbuffer) \
    X(glBindTexture) X(glBlendColor) X(glBlendEquation) \
    X(glBlendEquationSeparate) X(glBlendFunc) X(glBlendFuncSeparate) \
    X(glBufferData) X(glBufferSubData) X(glCheckFramebufferStatus) \
    X(glClear) X(glClearColor) X(glClearDepthf) \
    X(glClearStencil) X(glColorMask) X(glCompileShader) \
    X(glCompressedTexImage2D) X(glCompressedTexSubImage2D) X(glCopyTexImage2D) \
    X(glCopyTexSubImage2D) X(glCreateProgram) X(glCreateShader) \
    X(glCullFace) X(glDeleteBuffers) X(glDeleteFramebuffers) \
    X(glDeleteProgram) X(glDeleteRenderbuffers) X(glDeleteShader) \
    X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) \
    X(glDepthRangef) X(glDetachShader) X(glDisable) \
    X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawElements) \
    X(glEnable) X(glEnableVertexAttribArray) X(glFinish) \
    X(glFlush) X(glFramebufferRenderbuffer) X(glFramebufferTexture2D) \
    X(glFrontFace) X(glGenBuffers) X(glGenerateMipmap) \
    X(glGenFramebuffers) X(glGenRenderbuffers) X(glGenTextures) \
    X(glGetActiveAttrib) X(glGetActiveUniform) X(glGetAttachedShaders) \
    X(glGetAttribLocation) X(glGetBooleanv) X(glGetBufferParameteriv) \
    X(glGetError) X(glGetFloatv) X(glGetFramebufferAttachmentParameteriv) \
    X(glGetIntegerv) X(glGetProgramiv) X(glGetProgramInfoLog) \
    X(glGetRenderbufferParameteriv) X(glGetShaderiv) X(glGetShaderInfoLog) \
    X(glGetShaderPrecisionFormat) X(glGetShaderSource) X(glGetString) \
    X(glGetTexParameterfv) X(glGetTexParameteriv) X(glGetUniformfv) \
    X(glGetUniformiv) X(glGetUniformLocation) X(glGetVertexAttribfv) \
    X(glGetVertexAttribiv) X(glGetVertexAttribPointerv) X(glHint) \
    X(glIsBuffer) X(glIsEnabled) X(glIsFramebuffer) \
    X(glIsProgram) X(glIsRenderbuffer) X(glIsShader) \
    X(glIsTexture) X(glLineWidth) X(glLinkProgram) \
    X(glPixelStorei) X(glPolygonOffset) X(glReadPixels) \
    X(glReleaseShaderCompiler) X(glRenderbufferStorage) X(glSampleCoverage) \
    X(glScissor) X(glShaderBinary) X(glShaderSource) \
    X(glStencilFunc) X(glStencilFuncSeparate) X(glStencilMask) \
    X(glStencilMaskSeparate) X(glStencilOp) X(glStencilOpSeparate) \
    X(glTexImage2D) X(glTexParameterf) X(glTexParameterfv) \
    X(glTexParameteri) X(glTexParameteriv) X(glTexSubImage2D) \
    X(glUniform1f) X(glUniform1fv) X(glUniform1i) \
    X(glUniform1iv) X(glUniform2f) X(glUniform2fv) \
    X(glUniform2i) X(glUniform2iv) X(glUniform3f) \
    X(glUniform3fv) X(glUniform3i) X(glUniform3iv) \
    X(glUniform4f) X(glUniform4fv) X(glUniform4i) \
    X(glUniform4iv) X(glUniformMatrix2fv) X(glUniformMatrix3fv) \
    X(glUniformMatrix4fv) X(glUseProgram) X(glValidateProgram) \
    X(glVertexAttrib1f) X(glVertexAttrib1fv) X(glVertexAttrib2f) \
    X(glVertexAttrib2fv) X(glVertexAttrib3f) X(glVertexAttrib3fv) \
    X(glVertexAttrib4f) X(glVertexAttrib4fv) X(glVertexAttribPointer) \
    X(glViewport)
// clang-format on

namespace mirel::tm {

// Base of GLES2Wrapper, whose constructor fills the pointers. A table made on its own holds only
// nulls, and calling through a null entry is undefined behaviour. Through a const reference the
// entries can be called but not replaced; swapping one needs a non-const table.
struct GLES2EntryPoints {
// For glClear this yields "decltype(&::glClear) glClear = nullptr;", a pointer taking a GLbitfield
// and returning void. The leading :: names the global function, since the member being declared
// has the same name. decltype does not evaluate its operand, so the struct alone needs no GL
// library at link time.
#define TM_GLES2_ENTRY_MEMBER(name) decltype(&::name) name = nullptr;
    // Members are laid out in list order. A name that gl2.h does not declare fails to compile
    // here.
    TM_GLES2_ENTRY_POINTS(TM_GLES2_ENTRY_MEMBER)
#undef TM_GLES2_ENTRY_MEMBER
};

}  // namespace mirel::tm
