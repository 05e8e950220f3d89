/*
 * Turns one macro list into a struct of callable members, so that a runtime function is called
 * with ordinary C syntax through a pointer filled in later. The list is the single source for each
 * entry's name, return type and parameters, and the struct is produced by expanding it. Each
 * member wraps one function pointer and surrounds the call with a switch into the runtime's thread
 * state and back. Entries start out null and a call does not test for that, so binding has to be
 * finished before the first call.
 */
#pragma once
// MonoFunctionTable: the managed runtime's embedding interface, bound at run time from the runtime library in the
// data folder. Engine code never links the runtime; every call goes through gMono, one entry per runtime export
// named exactly like it and with its signature. The entries are bound in the fixed order of TAVIX_MONO_FUNCTIONS,
// which is also the order in which missing ones are reported; all of them are required.
//
// Only LoadMonoRuntime and UnloadMonoRuntime (MonoRuntimeBinding.h) write the table; everything else reads it, from
// any thread, without a lock. Each call runs in the runtime's own thread state and returns to the engine's
// (ManagedThreadState.h), so the collector never waits for a thread that is in engine code.
//
//     MonoDomain* domain = gMono.mono_domain_get();
//     MonoClass* klass = gMono.mono_class_from_name(image, "TavixEngine", "MonoBehaviour");

#include "Runtime/Mono/ManagedThreadState.h"
#include "Runtime/Mono/MonoTypes.h"

#include <type_traits>

// X(return type, export name, (parameter types)), in binding order.
// clang-format off
#define TAVIX_MONO_FUNCTIONS(X) \
    X(void, mono_thread_suspend_all_other_threads, (void)) \
    X(void, mono_thread_pool_cleanup, (void)) \
    X(void, mono_threads_set_shutting_down, (void)) \
    X(void, mono_runtime_set_shutting_down, (void)) \
    X(mono_bool, mono_runtime_is_shutting_down, (void)) \
    X(mono_bool, mono_domain_finalize, (MonoDomain*, uint32_t)) \
    X(void, mono_runtime_cleanup, (MonoDomain*)) \
    X(void, mono_verifier_set_mode, (int)) \
    X(void, mono_security_set_mode, (int)) \
    X(void, mono_add_internal_call, (const char*, const void*)) \
    X(void, mono_jit_cleanup, (MonoDomain*)) \
    X(MonoDomain*, mono_jit_init, (const char*)) \
    X(MonoDomain*, mono_jit_init_version, (const char*, const char*)) \
    X(int, mono_jit_exec, (MonoDomain*, MonoAssembly*, int, char**)) \
    X(MonoClass*, mono_class_from_name, (MonoImage*, const char*, const char*)) \
    X(MonoAssembly*, mono_domain_assembly_open, (MonoDomain*, const char*)) \
    X(MonoDomain*, mono_domain_create_appdomain, (char*, char*)) \
    X(void, mono_domain_unload, (MonoDomain*)) \
    X(MonoObject*, mono_object_new, (MonoDomain*, MonoClass*)) \
    X(void, mono_runtime_object_init, (MonoObject*)) \
    X(MonoObject*, mono_runtime_invoke, (MonoMethod*, void*, void**, MonoObject**)) \
    X(void, mono_field_set_value, (MonoObject*, MonoClassField*, void*)) \
    X(void, mono_field_get_value, (MonoObject*, MonoClassField*, void*)) \
    X(uint32_t, mono_field_get_offset, (MonoClassField*)) \
    X(MonoClassField*, mono_class_get_fields, (MonoClass*, void**)) \
    X(MonoMethod*, mono_class_get_methods, (MonoClass*, void**)) \
    X(MonoDomain*, mono_domain_get, (void)) \
    X(MonoDomain*, mono_get_root_domain, (void)) \
    X(int32_t, mono_domain_get_id, (MonoDomain*)) \
    X(void, mono_assembly_foreach, (MonoFunc, void*)) \
    X(void, mono_image_close, (MonoImage*)) \
    X(void, mono_tavix_socket_security_enabled_set, (mono_bool)) \
    X(const char*, mono_image_get_name, (MonoImage*)) \
    X(MonoClass*, mono_get_object_class, (void)) \
    X(void, mono_set_signal_chaining, (mono_bool)) \
    X(void, mono_set_commandline_arguments, (int, const char**, const char*)) \
    X(mono_unichar2*, mono_string_to_utf16, (MonoString*)) \
    X(const char*, mono_field_get_name, (MonoClassField*)) \
    X(MonoType*, mono_field_get_type, (MonoClassField*)) \
    X(int, mono_type_get_type, (MonoType*)) \
    X(const char*, mono_method_get_name, (MonoMethod*)) \
    X(MonoImage*, mono_assembly_get_image, (MonoAssembly*)) \
    X(MonoClass*, mono_method_get_class, (MonoMethod*)) \
    X(MonoClass*, mono_object_get_class, (MonoObject*)) \
    X(mono_bool, mono_class_is_valuetype, (MonoClass*)) \
    X(uint32_t, mono_signature_get_param_count, (MonoMethodSignature*)) \
    X(char*, mono_string_to_utf8, (MonoString*)) \
    X(MonoString*, mono_string_new_wrapper, (const char*)) \
    X(MonoString*, mono_string_from_utf16, (mono_unichar2*)) \
    X(MonoClass*, mono_class_get_parent, (MonoClass*)) \
    X(const char*, mono_class_get_namespace, (MonoClass*)) \
    X(mono_bool, mono_class_is_subclass_of, (MonoClass*, MonoClass*, mono_bool)) \
    X(const char*, mono_class_get_name, (MonoClass*)) \
    X(char*, mono_type_get_name, (MonoType*)) \
    X(MonoClass*, mono_type_get_class, (MonoType*)) \
    X(MonoException*, mono_exception_from_name_msg, (MonoImage*, const char*, const char*, const char*)) \
    X(void, mono_raise_exception, (MonoException*)) \
    X(MonoClass*, mono_get_exception_class, (void)) \
    X(MonoClass*, mono_get_array_class, (void)) \
    X(MonoClass*, mono_get_string_class, (void)) \
    X(MonoClass*, mono_get_boolean_class, (void)) \
    X(MonoClass*, mono_get_byte_class, (void)) \
    X(MonoClass*, mono_get_char_class, (void)) \
    X(MonoClass*, mono_get_int16_class, (void)) \
    X(MonoClass*, mono_get_int32_class, (void)) \
    X(MonoClass*, mono_get_int64_class, (void)) \
    X(MonoClass*, mono_get_single_class, (void)) \
    X(MonoClass*, mono_get_double_class, (void)) \
    X(MonoArray*, mono_array_new, (MonoDomain*, MonoClass*, uintptr_t)) \
    X(MonoArray*, mono_array_new_full, (MonoDomain*, MonoClass*, uintptr_t*, intptr_t*)) \
    X(MonoClass*, mono_array_class_get, (MonoClass*, uint32_t)) \
    X(int32_t, mono_class_array_element_size, (MonoClass*)) \
    X(MonoReflectionType*, mono_type_get_object, (MonoDomain*, MonoType*)) \
    X(mono_bool, mono_class_is_generic, (MonoClass*)) \
    X(mono_bool, mono_class_is_inflated, (MonoClass*)) \
    X(MonoThread*, mono_thread_attach, (MonoDomain*)) \
    X(void, mono_thread_detach, (MonoThread*)) \
    X(void, mono_thread_exit, (void)) \
    X(MonoThread*, mono_thread_current, (void)) \
    X(void, mono_thread_set_main, (MonoThread*)) \
    X(void, mono_set_find_plugin_callback, (MonoFindPluginCallback)) \
    X(void, mono_security_enable_core_clr, (void)) \
    X(void, mono_security_set_core_clr_platform_callback, (MonoCoreClrPlatformCB)) \
    X(void, mono_runtime_unhandled_exception_policy_set, (int)) \
    X(MonoClass*, mono_class_get_nesting_type, (MonoClass*)) \
    X(MonoVTable*, mono_class_vtable, (MonoDomain*, MonoClass*)) \
    X(MonoReflectionMethod*, mono_method_get_object, (MonoDomain*, MonoMethod*, MonoClass*)) \
    X(MonoMethodSignature*, mono_method_signature, (MonoMethod*)) \
    X(MonoType*, mono_signature_get_params, (MonoMethodSignature*, void**)) \
    X(MonoType*, mono_signature_get_return_type, (MonoMethodSignature*)) \
    X(MonoType*, mono_class_get_type, (MonoClass*)) \
    X(void, mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded, (mono_bool)) \
    X(void, mono_debug_init, (int)) \
    X(void, mono_debug_open_image_from_memory, (MonoImage*, const mono_byte*, int)) \
    X(uint32_t, mono_field_get_flags, (MonoClassField*)) \
    X(MonoImage*, mono_image_open_from_data_full, (char*, uint32_t, mono_bool, int*, mono_bool)) \
    X(MonoImage*, mono_image_open_from_data_with_name, (char*, uint32_t, mono_bool, int*, mono_bool, const char*)) \
    X(MonoAssembly*, mono_assembly_load_from, (MonoImage*, const char*, int*)) \
    X(mono_bool, mono_assembly_fill_assembly_name, (MonoImage*, MonoAssemblyName*)) \
    X(char*, mono_stringify_assembly_name, (MonoAssemblyName*)) \
    X(mono_bool, mono_assembly_name_parse, (const char*, MonoAssemblyName*)) \
    X(MonoAssembly*, mono_assembly_loaded, (MonoAssemblyName*)) \
    X(MonoObject*, mono_value_box, (MonoDomain*, MonoClass*, void*)) \
    X(MonoImage*, mono_class_get_image, (MonoClass*)) \
    X(mono_bool, mono_signature_is_instance, (MonoMethodSignature*)) \
    X(MonoMethod*, mono_method_get_last_managed, (void)) \
    X(MonoClass*, mono_get_enum_class, (void)) \
    X(MonoType*, mono_class_get_byref_type, (MonoClass*)) \
    X(void, mono_field_static_get_value, (MonoVTable*, MonoClassField*, void*)) \
    X(void, mono_tavix_set_embeddinghostname, (const char*)) \
    X(void, mono_set_assemblies_path, (const char*)) \
    X(uint32_t, mono_gchandle_new, (MonoObject*, mono_bool)) \
    X(MonoObject*, mono_gchandle_get_target, (uint32_t)) \
    X(uint32_t, mono_gchandle_new_weakref, (MonoObject*, mono_bool)) \
    X(mono_bool, mono_gchandle_is_in_domain, (uint32_t, MonoDomain*)) \
    X(MonoReflectionAssembly*, mono_assembly_get_object, (MonoDomain*, MonoAssembly*)) \
    X(void, mono_gchandle_free, (uint32_t)) \
    X(void, mono_stack_walk, (MonoStackWalk, void*)) \
    X(char*, mono_pmip, (void*)) \
    X(MonoObject*, mono_runtime_delegate_invoke, (MonoObject*, void**, MonoObject**)) \
    X(MonoProperty*, mono_class_get_properties, (MonoClass*, void**)) \
    X(MonoMethod*, mono_property_get_get_method, (MonoProperty*)) \
    X(MonoObject*, mono_object_new_alloc_specific, (MonoVTable*)) \
    X(MonoObject*, mono_object_new_specific, (MonoVTable*)) \
    X(void, mono_gc_collect, (int)) \
    X(int, mono_gc_max_generation, (void)) \
    X(int64_t, mono_gc_get_used_size, (void)) \
    X(int64_t, mono_gc_get_heap_size, (void)) \
    X(MonoAssembly*, mono_image_get_assembly, (MonoImage*)) \
    X(MonoAssembly*, mono_assembly_open, (const char*, int*)) \
    X(mono_bool, mono_class_is_enum, (MonoClass*)) \
    X(MonoType*, mono_class_enum_basetype, (MonoClass*)) \
    X(int32_t, mono_class_instance_size, (MonoClass*)) \
    X(unsigned int, mono_object_get_size, (MonoObject*)) \
    X(const char*, mono_image_get_filename, (MonoImage*)) \
    X(MonoAssembly*, mono_assembly_load_from_full, (MonoImage*, const char*, int*, mono_bool)) \
    X(MonoClass*, mono_class_get_interfaces, (MonoClass*, void**)) \
    X(void, mono_assembly_close, (MonoAssembly*)) \
    X(MonoProperty*, mono_class_get_property_from_name, (MonoClass*, const char*)) \
    X(MonoMethod*, mono_class_get_method_from_name, (MonoClass*, const char*, int)) \
    X(MonoClass*, mono_class_from_mono_type, (MonoType*)) \
    X(mono_bool, mono_domain_set, (MonoDomain*, mono_bool)) \
    X(void, mono_thread_push_appdomain_ref, (MonoDomain*)) \
    X(void, mono_thread_pop_appdomain_ref, (void)) \
    X(int, mono_runtime_exec_main, (MonoMethod*, MonoArray*, MonoObject**)) \
    X(MonoImage*, mono_get_corlib, (void)) \
    X(MonoClassField*, mono_class_get_field_from_name, (MonoClass*, const char*)) \
    X(uint32_t, mono_class_get_flags, (MonoClass*)) \
    X(uint32_t, mono_parse_default_optimizations, (const char*)) \
    X(void, mono_set_defaults, (int, uint32_t)) \
    X(void, mono_set_dirs, (const char*, const char*)) \
    X(void, mono_jit_parse_options, (int, char**)) \
    X(void*, mono_object_unbox, (MonoObject*)) \
    X(MonoObject*, mono_custom_attrs_get_attr, (MonoCustomAttrInfo*, MonoClass*)) \
    X(mono_bool, mono_custom_attrs_has_attr, (MonoCustomAttrInfo*, MonoClass*)) \
    X(MonoCustomAttrInfo*, mono_custom_attrs_from_field, (MonoClass*, MonoClassField*)) \
    X(MonoCustomAttrInfo*, mono_custom_attrs_from_method, (MonoMethod*)) \
    X(MonoCustomAttrInfo*, mono_custom_attrs_from_class, (MonoClass*)) \
    X(void, mono_custom_attrs_free, (MonoCustomAttrInfo*)) \
    X(void, g_free, (void*)) \
    X(void, mono_trace_set_level_string, (const char*)) \
    X(void, mono_trace_set_mask_string, (const char*)) \
    X(char*, mono_array_addr_with_size, (MonoArray*, int, uintptr_t)) \
    X(void, mono_gc_wbarrier_set_arrayref, (MonoArray*, void*, MonoObject*))
// clang-format on

// One entry: the runtime's export, called in the runtime's thread state. Null while unbound.
template <typename Signature> class MonoRuntimeExport;
// Splits a function type into its result and parameters so that the call operator can repeat them
// exactly. For int(MonoType*), Result is int, Parameters holds MonoType*, and Function is int
// (*)(MonoType*). The primary template is only declared, so naming an entry with anything but a
// plain function type fails to compile. Arguments convert as they would for a normal C function,
// and a wrong count or type is caught at the call site.
template <typename Result, typename... Parameters> class MonoRuntimeExport<Result(Parameters...)>
{
public:
    using Function = Result (*)(Parameters...);

    // No object with an address lives in this frame: the runtime may unwind it when it raises an exception, and a
    // sanitizer build would find such an object's guard zones still marked on the stack it returns to.
    Result operator()(Parameters... arguments) const
    {
        // The returned value belongs to this one call and must go back to LeaveManagedRuntimeCall,
        // so every enter has its matching leave on a normal return. Arguments are evaluated before
        // this point: in a nested call such as mono_type_get_type(mono_class_get_type(klass)), the
        // inner call has entered and left before the outer one enters. A scope guard would be an
        // object with an address in this frame, which is why the leave is written out in both
        // branches.
        void* const runtimeState = EnterManagedRuntimeCall();
        // A void result cannot be stored in a variable, so the two cases need separate code. The
        // branch is chosen at compile time and the other is discarded, which lets the storing
        // branch exist in a template that is also used for void functions such as
        // mono_gchandle_free.
        if constexpr (std::is_void_v<Result>)
        {
            // There is no test for an unbound entry: calling through a null pointer is undefined
            // behaviour. Code that may run before binding has to ask IsBound first.
            m_Function(arguments...);
            LeaveManagedRuntimeCall(runtimeState);
        }
        else
        {
            // The result is kept in a local because the leave must come after the runtime function
            // and before the return. Returning the call expression directly would leave the thread
            // in the runtime's state while engine code runs on.
            const Result result = m_Function(arguments...);
            LeaveManagedRuntimeCall(runtimeState);
            return result;
        }
    }
    // Replaces whatever was bound before; passing null makes the entry unbound again. The pointer
    // must already have the entry's own type, so an address looked up by name has to be cast by
    // the caller. The compiler cannot compare that address with the real export, which means a
    // wrong signature in the list shows up only as a broken call. The write is a plain one, so no
    // other thread may be calling the entry at that moment.
    void Bind(Function function) { m_Function = function; }
    // Says only that some address is present, not that it matches the declared signature or that
    // the library it came from is still loaded.
    bool IsBound() const { return m_Function != nullptr; }

private:
    // The only state of an entry. Null until Bind is called, so a freshly constructed table
    // reports every entry as unbound.
    Function m_Function = nullptr;
};

// Holds the entries followed by the library they come from. The pointers in the entries are valid
// only as long as that library stays loaded, so unloading it means the entries must be cleared
// too. Adding a function takes one line in the list; the member follows from it, but
// kMonoFunctionCount is a literal and has to be raised by hand.
struct MonoFunctionTable
{
// Makes one member out of one list line. X(int, mono_type_get_type, (MonoType*)) becomes
// MonoRuntimeExport<int (MonoType*)> mono_type_get_type. The parentheses around the parameters do
// two jobs: they keep the commas inside a single macro argument, and they complete the function
// type. An entry without parameters is written (void), which forms the same type as empty
// parentheses and matches the specialization with an empty parameter pack.
#define TAVIX_MONO_DECLARE_ENTRY(returnType, name, parameters) MonoRuntimeExport<returnType parameters> name;
    // Expands to the members in list order, so their order in memory is the list's order as well.
    // The helper macro is undefined straight afterwards, as it serves only this expansion; other
    // code can expand the same list with a macro of its own, for instance to get each export's
    // name as a string, and stay in step with the struct.
    TAVIX_MONO_FUNCTIONS(TAVIX_MONO_DECLARE_ENTRY)
#undef TAVIX_MONO_DECLARE_ENTRY

    // The loaded runtime library, null while unbound.
    void* module = nullptr;
};

// Number of entries: every one must be exported by the runtime library.
inline constexpr int kMonoFunctionCount = 164;

// The process-wide table.
extern MonoFunctionTable gMono;
