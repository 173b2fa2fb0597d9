#pragma once

namespace zorel {

// A shared library loaded at run time by its soname (RTLD_NOW | RTLD_LOCAL). It stays loaded
// until the process ends: handles made with its functions may outlive any owner.
class SharedLibrary {
public:
    // Fails with "Cannot load <soname>: <loader's reason>".
    explicit SharedLibrary(const char* soname);

    // The address of a function; fails with "<soname> lacks <name>: <loader's reason>".
    void* symbol(const char* name) const;

    template <typename Function>
    void resolve(Function& target, const char* name) const
    {
        target = reinterpret_cast<Function>(symbol(name));
    }

private:
    const char* soname_;
    void* handle_;
};

} // namespace zorel
