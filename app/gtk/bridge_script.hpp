#pragma once

// The script injected into the page at document start, before any of the page's own, and the function
// body through which events reach it. It defines one global, `__BRONDAL_INTERNALS__`: `invoke` sends a
// command or built-in operation through the script message handler "brondal", resolves with the
// answer's JSON text parsed, and rejects with the bare error text; `announce` has the window read a text
// out; `transformCallback` registers a listener callback by number. Delivery uses a hidden member of the same
// object, called with the values as arguments, so no payload is ever pasted into script text.

#include <string_view>

namespace brondal::gtk {

inline constexpr std::string_view MESSAGE_HANDLER = "brondal";

inline constexpr std::string_view BRIDGE_SCRIPT = R"js((() => {
  const handler = window.webkit.messageHandlers.brondal;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextCallback = 1;
  const internals = {
    invoke(name, args) {
      // Typed arrays reach the program as plain objects, so bytes travel as a list of numbers.
      const bytes = ArrayBuffer.isView(args) ? new Uint8Array(args.buffer, args.byteOffset, args.byteLength)
        : args instanceof ArrayBuffer ? new Uint8Array(args) : null;
      const message = bytes ? { name, bytes: Array.from(bytes) } : { name, args: args === undefined ? {} : args };
      return post(message).then(
        (text) => (typeof text === 'string' ? JSON.parse(text) : null),
        (error) => { throw error instanceof Error ? error.message : error; });
    },
    // Reads the text out through the window's own notification, for readers that hear no live region.
    announce(text) {
      return internals.invoke('window|announce', { text });
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
  };
  Object.defineProperty(internals, 'deliverEvent', {
    value(handlerId, event, listenerId, payload) {
      const fn = callbacks.get(handlerId);
      if (typeof fn === 'function') fn({ event, id: listenerId, payload: JSON.parse(payload) });
    },
  });
  Object.defineProperty(window, '__BRONDAL_INTERNALS__', { value: Object.freeze(internals) });
})();
)js";

// Run with the arguments `handler`, `event`, `listener` and `payload` (JSON text).
inline constexpr std::string_view DELIVER_EVENT_BODY =
    "window.__BRONDAL_INTERNALS__.deliverEvent(handler, event, listener, payload);";

}  // namespace brondal::gtk
