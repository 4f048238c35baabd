// A small registrar for the registry scripts held as "REGISTRY" resources.
//
// Script syntax (whitespace separates tokens):
//   HKCR { <entries> }                     root: HKCR, HKCU, HKLM, HKU or
//                                          their HKEY_ names
//   [NoRemove|ForceRemove] <name> [= <type> '<value>'] [{ <entries> }]
//   val <name> = <type> '<value>'          a named value of the enclosing key
// <type> is s (REG_SZ) or d (REG_DWORD, decimal or 0x hex).  Names and values
// are bare tokens or quoted with ' (a doubled '' is one quote).  %NAME% is
// replaced by the value given with AddReplacement; %% is a single %.
//
// Registering creates every key and value; a ForceRemove key is first deleted
// with everything under it.  Unregistering removes what registering created:
// a ForceRemove key with everything under it, a plain key once it holds no
// subkey any more, its named values; NoRemove keys stay (their children are
// still removed).  Keys that are already missing are not an error.
//
// The whole script is parsed before the registry is touched, so a script with
// a syntax error changes nothing.
#ifndef MP3ENCDMO_REGISTRAR_H
#define MP3ENCDMO_REGISTRAR_H

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class CVrtRegistrar {
public:
    // Adds or replaces a replacement variable (name without the % signs).
    void AddReplacement(const wchar_t* name, const wchar_t* value);

    // Apply a script given as text (ANSI code page, as resources hold it).
    HRESULT StringRegister(const char* script, size_t length);
    HRESULT StringUnregister(const char* script, size_t length);

    // Apply the script of resource (type "REGISTRY") `id` of `module`.
    // A missing resource gives HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)
    // or the error of the resource functions.
    HRESULT ResourceRegister(HMODULE module, UINT id);
    HRESULT ResourceUnregister(HMODULE module, UINT id);

private:
    HRESULT Run(const char* script, size_t length, bool registering);
    HRESULT RunResource(HMODULE module, UINT id, bool registering);
    std::vector<std::pair<std::wstring, std::wstring>> m_vars;
};

#endif
