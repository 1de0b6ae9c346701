// A small number for the calling thread, for tables of slots that threads
// working at once should each find a slot of their own in.
#ifndef VN_PLUGIN_THREADNUMBER_H_
#define VN_PLUGIN_THREADNUMBER_H_

namespace vn {

// The calling thread's number: 0 for the first thread to ask, 1 for the
// next, and so on, kept for the thread's life. Threads started together
// get consecutive numbers, so that a number modulo a table's size gives
// each its own slot until there are more threads than slots. Held in
// plain thread-local storage: nothing to destroy at a thread's exit, also
// in the Windows DLL.
unsigned ThreadNumber();

}  // namespace vn

#endif  // VN_PLUGIN_THREADNUMBER_H_
