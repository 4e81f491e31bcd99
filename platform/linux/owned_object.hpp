#pragma once

// A GObject reference held by a C++ value: a member, a heap value, or an object whose library declares
// no g_autoptr cleanup. Locals of the other types use g_autoptr. The desktop shell holds its widgets so too.

#include <glib-object.h>

#include <memory>

namespace brondal::platform {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using OwnedObject = std::unique_ptr<T, ObjectUnref>;

}  // namespace brondal::platform
