// The usage examples of the application's (plug-ins, controls and the application object's) headers, copied from their opening comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

namespace mirel::examples {

}  // namespace mirel::examples
