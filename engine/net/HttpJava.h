#pragma once
// The HTTP client's transport through Java: each request is made by the engine's Java glue class
// `solar.engine.HttpTransport` (HttpURLConnection / HttpsURLConnection), so a Java host's own
// trust store and TLS stack are used; on a phone, the system's. The transfers run on worker
// threads of the engine, attached to the Java VM as daemons (they never hold a JVM open).
//
// Same rules and outcomes as every transport (see HttpClient.h): only http and https, an https
// request redirected only to https, the timeouts and the body cap of HttpOptions, completions on
// the main thread through HttpClient::pump. `extraCaFile` does not apply: trust is the VM's own.
//
// The glue class is found through JniHelper's kept class loader when `vm` is JniHelper's VM (on a
// phone, the app's loader), else through the class path. Without a VM or the class every request
// fails with "HTTP client unavailable" (the reason is logged when the client is made).
#include <jni.h>

namespace engine::network {

// From now on, every HTTP client made (the boot makes one) transfers through Java in `vm`.
// Process-wide; a client that exists already keeps its transport. Call it before the boot, on
// any thread.
void useJavaTransport(JavaVM* vm);

}  // namespace engine::network
