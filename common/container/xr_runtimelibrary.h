// A shared library opened when the program first needs it (dlopen) rather
// than with the program, its functions bound by name into a table of
// function pointers. Once opened it stays loaded until the process ends, so
// that the table stays valid also while the process ends.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

// Opens a library and binds its functions one by one; the first failure
// (a missing library or function) is kept as the reason, and every later
// step does nothing.
class XrRuntimeLibrary {
public:
    explicit XrRuntimeLibrary(const char* name) : m_name(name), m_handle(dlopen(name, RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle == nullptr) {
            const char* why = dlerror();
            m_error = why != nullptr ? why : m_name + ": cannot be opened";
        }
    }
    // Closes the library unless kept.
    ~XrRuntimeLibrary()
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    XrRuntimeLibrary(const XrRuntimeLibrary&) = delete;
    XrRuntimeLibrary& operator=(const XrRuntimeLibrary&) = delete;

    // out = the function symbol of the library.
    template <typename F>
    XrRuntimeLibrary& bind(const char* symbol, F& out)
    {
        static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
        if (m_handle == nullptr || !m_error.empty())
            return *this;
        out = reinterpret_cast<F>(dlsym(m_handle, symbol));
        if (out == nullptr)
            m_error = m_name + ": no function " + symbol;
        return *this;
    }

    // True when the library and every function bound were found: the
    // library then stays loaded. False with the reason in error.
    bool keep(std::string& error)
    {
        if (m_handle == nullptr || !m_error.empty()) {
            error = m_error;
            return false;
        }
        m_handle = nullptr;
        return true;
    }

private:
    std::string m_name;
    void* m_handle;
    std::string m_error;
};

// The one table of a library that a process loads: Table has
// `static std::optional<Table> load(const char* name, std::string& error)`
// and is trivially destructible (nothing to undo at exit).
template <typename Table>
class XrRuntimeLibraryOnce {
    static_assert(std::is_trivially_destructible_v<Table>);

public:
    // log_prefix begins the line on the standard error that says why the
    // library cannot serve.
    XrRuntimeLibraryOnce(const char* name, const char* log_prefix) : m_name(name), m_log_prefix(log_prefix) {}

    // The table, loaded at the first call under the name given (or to
    // use_name); null when the library cannot serve, which one line on the
    // standard error says with the reason, at the first call only.
    const Table* get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tried) {
            m_tried = true;
            std::string error;
            m_table = Table::load(m_name.c_str(), error);
            if (!m_table)
                std::fprintf(stderr, "%s (%s)\n", m_log_prefix, error.c_str());
        }
        return m_table ? &*m_table : nullptr;
    }
    // The name get loads; no effect once it has tried.
    void use_name(const char* name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tried && name != nullptr)
            m_name = name;
    }

private:
    std::mutex m_mutex;
    std::string m_name;
    const char* m_log_prefix;
    bool m_tried = false;
    std::optional<Table> m_table;
};

// The base of a library's table of functions, which a process loads once:
// Table derives from XrRuntimeLibraryTable<Table> and has
// `static constexpr const char* default_name` (the file name the dynamic
// loader looks up), `static constexpr const char* unusable` (the start of
// the line on the standard error when it cannot serve) and load (as for
// XrRuntimeLibraryOnce).
template <typename Table>
struct XrRuntimeLibraryTable {
    // The table, loaded at the first call under the name given to use_name
    // (default_name unless given); null when the library cannot be loaded
    // or lacks a function: one line on the standard error then says why,
    // and every later call answers null too.
    static const Table* get() { return once().get(); }
    // The name get loads; no effect once it has tried.
    static void use_name(const char* name) { once().use_name(name); }

private:
    static XrRuntimeLibraryOnce<Table>& once()
    {
        static XrRuntimeLibraryOnce<Table> library(Table::default_name, Table::unusable);
        return library;
    }
};
