/*
 * Keeps the GL functions in one macro list and expands that list wherever something must be done
 * for each function. Here the rows become the members of the table; the loader and the
 * completeness check expand them again with macros of their own, so one added row gets its member,
 * lookup and check together. Addresses flow from the lookup callback into the shared table, are
 * then checked against the extension list, and are used through the members after that. A row's
 * name serves as member name, lookup string and source of the pointer type, so it must be the
 * exact GL name, including a suffix such as ARB or EXT.
 */
#pragma once
// The OpenGL function table. Every GL function the back end calls, core ones included, is looked up by name through
// the GL platform's get-proc-address and called through this table; nothing links the GL library, and a call
// straight to a gl* function fails at link time. Later parts of the back end add their functions to the list.
//
// A looked-up address alone proves little (a dispatching GL library answers any gl* name), so after loading the
// table is checked against the context: each entry belongs to core OpenGL or to an extension, and an entry whose
// extension the context lists (or a core one) must be present. A context that fails the check gets no device.

#define GL_GLEXT_PROTOTYPES 1 // declarations only, for decltype: calls go through the table
#include <GL/gl.h>
#include <GL/glext.h>

// name, then the extension that provides it (nullptr: core); a second extension providing it too, or nullptr.
#define TAVIX_GL_ENTRY_POINTS(X)                                                                                       \
    X(glGetString, nullptr, nullptr)                                                                                   \
    X(glGetIntegerv, nullptr, nullptr)                                                                                 \
    X(glGetError, nullptr, nullptr)                                                                                    \
    X(glFinish, nullptr, nullptr)                                                                                      \
    X(glEnable, nullptr, nullptr)                                                                                      \
    X(glDisable, nullptr, nullptr)                                                                                     \
    X(glIsEnabled, nullptr, nullptr)                                                                                   \
    X(glColorMask, nullptr, nullptr)                                                                                   \
    X(glBlendFunc, nullptr, nullptr)                                                                                   \
    X(glAlphaFunc, nullptr, nullptr)                                                                                   \
    X(glDepthFunc, nullptr, nullptr)                                                                                   \
    X(glDepthMask, nullptr, nullptr)                                                                                   \
    X(glStencilFunc, nullptr, nullptr)                                                                                 \
    X(glStencilOp, nullptr, nullptr)                                                                                   \
    X(glStencilMask, nullptr, nullptr)                                                                                 \
    X(glStencilFuncSeparate, nullptr, nullptr)                                                                         \
    X(glStencilOpSeparate, nullptr, nullptr)                                                                           \
    X(glCullFace, nullptr, nullptr)                                                                                    \
    X(glPolygonOffset, nullptr, nullptr)                                                                               \
    X(glFrontFace, nullptr, nullptr)                                                                                   \
    X(glMatrixMode, nullptr, nullptr)                                                                                  \
    X(glLoadMatrixf, nullptr, nullptr)                                                                                 \
    X(glLoadIdentity, nullptr, nullptr)                                                                                \
    X(glGetFloatv, nullptr, nullptr)                                                                                   \
    X(glLightModeli, nullptr, nullptr)                                                                                 \
    X(glLightModelf, nullptr, nullptr)                                                                                 \
    X(glLightModelfv, nullptr, nullptr)                                                                                \
    X(glColorMaterial, nullptr, nullptr)                                                                               \
    X(glMaterialfv, nullptr, nullptr)                                                                                  \
    X(glMaterialf, nullptr, nullptr)                                                                                   \
    X(glColor4fv, nullptr, nullptr)                                                                                    \
    X(glColor4f, nullptr, nullptr)                                                                                     \
    X(glLightfv, nullptr, nullptr)                                                                                     \
    X(glLightf, nullptr, nullptr)                                                                                      \
    X(glFogi, nullptr, nullptr)                                                                                        \
    X(glFogf, nullptr, nullptr)                                                                                        \
    X(glFogfv, nullptr, nullptr)                                                                                       \
    X(glHint, nullptr, nullptr)                                                                                        \
    X(glTexGenfv, nullptr, nullptr)                                                                                    \
    X(glViewport, nullptr, nullptr)                                                                                    \
    X(glScissor, nullptr, nullptr)                                                                                     \
    X(glClearColor, nullptr, nullptr)                                                                                  \
    X(glClearDepth, nullptr, nullptr)                                                                                  \
    X(glClearStencil, nullptr, nullptr)                                                                                \
    X(glClear, nullptr, nullptr)                                                                                       \
    X(glBegin, nullptr, nullptr)                                                                                       \
    X(glEnd, nullptr, nullptr)                                                                                         \
    X(glVertex3f, nullptr, nullptr)                                                                                    \
    X(glNormal3f, nullptr, nullptr)                                                                                    \
    X(glTexCoord3f, nullptr, nullptr)                                                                                  \
    X(glReadPixels, nullptr, nullptr)                                                                                  \
    X(glBlendFuncSeparateEXT, "GL_EXT_blend_func_separate", nullptr)                                                   \
    X(glBlendEquationEXT, "GL_EXT_blend_minmax", nullptr)                                                              \
    X(glBlendEquationSeparateEXT, "GL_EXT_blend_equation_separate", nullptr)                                           \
    X(glMultiTexCoord3fARB, "GL_ARB_multitexture", nullptr)                                                            \
    X(glUseProgramObjectARB, "GL_ARB_shader_objects", nullptr)                                                         \
    X(glGenTextures, nullptr, nullptr)                                                                                 \
    X(glDeleteTextures, nullptr, nullptr)                                                                              \
    X(glBindTexture, nullptr, nullptr)                                                                                 \
    X(glTexParameteri, nullptr, nullptr)                                                                               \
    X(glTexImage2D, nullptr, nullptr)                                                                                  \
    X(glIsTexture, nullptr, nullptr)                                                                                   \
    X(glTexSubImage2D, nullptr, nullptr)                                                                               \
    X(glTexImage3D, nullptr, nullptr)                                                                                  \
    X(glPixelStorei, nullptr, nullptr)                                                                                 \
    X(glGetTexImage, nullptr, nullptr)                                                                                 \
    X(glGetTexLevelParameteriv, nullptr, nullptr)                                                                      \
    X(glCompressedTexImage2DARB, "GL_ARB_texture_compression", nullptr)                                                \
    X(glCompressedTexSubImage2DARB, "GL_ARB_texture_compression", nullptr)                                             \
    X(glTexEnvi, nullptr, nullptr)                                                                                     \
    X(glTexEnvf, nullptr, nullptr)                                                                                     \
    X(glTexEnvfv, nullptr, nullptr)                                                                                    \
    X(glTexGeni, nullptr, nullptr)                                                                                     \
    X(glActiveTextureARB, "GL_ARB_multitexture", nullptr)                                                              \
    X(glBindBufferARB, "GL_ARB_vertex_buffer_object", nullptr)                                                         \
    X(glVertexPointer, nullptr, nullptr)                                                                               \
    X(glNormalPointer, nullptr, nullptr)                                                                               \
    X(glColorPointer, nullptr, nullptr)                                                                                \
    X(glTexCoordPointer, nullptr, nullptr)                                                                             \
    X(glEnableClientState, nullptr, nullptr)                                                                           \
    X(glDisableClientState, nullptr, nullptr)                                                                          \
    X(glDrawElements, nullptr, nullptr)                                                                                \
    X(glDrawArrays, nullptr, nullptr)                                                                                  \
    X(glClientActiveTextureARB, "GL_ARB_multitexture", nullptr)                                                        \
    X(glGenBuffersARB, "GL_ARB_vertex_buffer_object", nullptr)                                                         \
    X(glDeleteBuffersARB, "GL_ARB_vertex_buffer_object", nullptr)                                                      \
    X(glBufferDataARB, "GL_ARB_vertex_buffer_object", nullptr)                                                         \
    X(glMapBufferARB, "GL_ARB_vertex_buffer_object", nullptr)                                                          \
    X(glUnmapBufferARB, "GL_ARB_vertex_buffer_object", nullptr)                                                        \
    X(glVertexAttribPointerARB, "GL_ARB_vertex_program", "GL_ARB_vertex_shader")                                       \
    X(glEnableVertexAttribArrayARB, "GL_ARB_vertex_program", "GL_ARB_vertex_shader")                                   \
    X(glDisableVertexAttribArrayARB, "GL_ARB_vertex_program", "GL_ARB_vertex_shader")                                  \
    X(glGetProgramivARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                                           \
    X(glGenFramebuffersEXT, "GL_EXT_framebuffer_object", nullptr)                                                      \
    X(glBindFramebufferEXT, "GL_EXT_framebuffer_object", nullptr)                                                      \
    X(glGenRenderbuffersEXT, "GL_EXT_framebuffer_object", nullptr)                                                     \
    X(glBindRenderbufferEXT, "GL_EXT_framebuffer_object", nullptr)                                                     \
    X(glRenderbufferStorageEXT, "GL_EXT_framebuffer_object", nullptr)                                                  \
    X(glFramebufferRenderbufferEXT, "GL_EXT_framebuffer_object", nullptr)                                              \
    X(glFramebufferTexture2DEXT, "GL_EXT_framebuffer_object", nullptr)                                                 \
    X(glCheckFramebufferStatusEXT, "GL_EXT_framebuffer_object", nullptr)                                               \
    X(glDeleteFramebuffersEXT, "GL_EXT_framebuffer_object", nullptr)                                                   \
    X(glDeleteRenderbuffersEXT, "GL_EXT_framebuffer_object", nullptr)                                                  \
    X(glGenerateMipmapEXT, "GL_EXT_framebuffer_object", nullptr)                                                       \
    X(glDrawBuffer, nullptr, nullptr)                                                                                  \
    X(glReadBuffer, nullptr, nullptr)                                                                                  \
    X(glDrawBuffersARB, "GL_ARB_draw_buffers", nullptr)                                                                \
    X(glCopyTexSubImage2D, nullptr, nullptr)                                                                           \
    X(glGenProgramsARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                                            \
    X(glDeleteProgramsARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                                         \
    X(glBindProgramARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                                            \
    X(glProgramStringARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                                          \
    X(glProgramLocalParameter4fARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                                \
    X(glProgramLocalParameter4fvARB, "GL_ARB_vertex_program", "GL_ARB_fragment_program")                               \
    X(glCreateProgramObjectARB, "GL_ARB_shader_objects", nullptr)                                                      \
    X(glCreateShaderObjectARB, "GL_ARB_shader_objects", nullptr)                                                       \
    X(glShaderSourceARB, "GL_ARB_shader_objects", nullptr)                                                             \
    X(glCompileShaderARB, "GL_ARB_shader_objects", nullptr)                                                            \
    X(glAttachObjectARB, "GL_ARB_shader_objects", nullptr)                                                             \
    X(glLinkProgramARB, "GL_ARB_shader_objects", nullptr)                                                              \
    X(glDeleteObjectARB, "GL_ARB_shader_objects", nullptr)                                                             \
    X(glGetObjectParameterivARB, "GL_ARB_shader_objects", nullptr)                                                     \
    X(glGetInfoLogARB, "GL_ARB_shader_objects", nullptr)                                                               \
    X(glGetActiveUniformARB, "GL_ARB_shader_objects", nullptr)                                                         \
    X(glGetUniformLocationARB, "GL_ARB_shader_objects", nullptr)                                                       \
    X(glUniform1fvARB, "GL_ARB_shader_objects", nullptr)                                                               \
    X(glUniform2fvARB, "GL_ARB_shader_objects", nullptr)                                                               \
    X(glUniform3fvARB, "GL_ARB_shader_objects", nullptr)                                                               \
    X(glUniform4fvARB, "GL_ARB_shader_objects", nullptr)                                                               \
    X(glUniform1ivARB, "GL_ARB_shader_objects", nullptr)                                                               \
    X(glUniformMatrix4fvARB, "GL_ARB_shader_objects", nullptr)                                                         \
    X(glGetActiveAttribARB, "GL_ARB_vertex_shader", nullptr)                                                           \
    X(glGetAttribLocationARB, "GL_ARB_vertex_shader", nullptr)

// A null member is not in itself a failure. On a context that does not list GL_ARB_draw_buffers,
// glDrawBuffersARB may stay null and the check still passes, so code must know that the extension
// is there before it calls through such a member. A core row has no such exception: a null glClear
// makes the check return "glClear". Where a row names two extensions, either one makes the entry
// required, so glVertexAttribPointerARB must be present when just GL_ARB_vertex_shader is listed.
struct GLFunctions
{
// The pointer type comes from the GL headers' own prototype, so arguments and calling convention
// match without a handwritten typedef. decltype does not evaluate its operand, so naming the
// function here creates no reference for the linker. The leading :: picks the global function,
// since the member being declared has the same name. For glClear the row becomes a member glClear
// that points to a function taking a GLbitfield and returning nothing. The glext.h prototypes are
// declared only if GL_GLEXT_PROTOTYPES is defined before that header is first included; without
// them a row such as glBindBufferARB does not compile.
#define TAVIX_GL_MEMBER(name, extension, otherExtension) decltype(&::name) name = nullptr;
    // Members follow the order of the list, which is also the order in which the check looks for a
    // missing one. The two extension arguments are dropped here: the table stores addresses alone,
    // and the link between a function and its extension exists only in the list. A row whose name
    // the GL headers do not declare stops the build at this expansion. The member macro is
    // undefined straight afterwards so that it does not reach files that include this header,
    // while the list macro stays defined because the loader and the check still expand it.
    TAVIX_GL_ENTRY_POINTS(TAVIX_GL_MEMBER)
#undef TAVIX_GL_MEMBER
};

// The process-wide table; filled by LoadGLExtensionEntryPoints with a context current.
GLFunctions& GetGLFunctions();

// Looks a function up by name; user is passed through.
using GLProcAddressFunction = void* (*)(const char* name, void* user);

// Fills the table by name (a missing function stays null).
void LoadGLExtensionEntryPoints(GLProcAddressFunction getProcAddress, void* user);
// The first entry that the context needs and the table lacks: a core one, or one of an extension that the
// blank-separated extension list holds. Null when the table is complete for that context.
const char* FindMissingGLEntryPoint(const char* extensions);
