package solar.engine;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.HttpURLConnection;
import java.net.MalformedURLException;
import java.net.Proxy;
import java.net.SocketTimeoutException;
import java.net.URL;
import java.util.Locale;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import javax.net.ssl.SSLException;

// The engine's HTTP GET through the platform's own stack: HttpURLConnection (HttpsURLConnection
// for https), so the phone's (or the JVM's) own trust store and TLS are used. Only native code
// calls this class: the engine's HTTP client makes one object per client and calls get() on its
// worker threads, which are attached to the VM as daemons, and close() when the client goes.
//
// The rules are the engine's on every platform: only http and https, also on every redirect; a
// request made over https is redirected only to https; connect and total timeouts; a body cap
// (a declared length over it fails before the body is read); no proxy, no response cache, no
// identifying headers (a fixed User-Agent in place of the one naming the VM or the device).
// get() never throws: every failure is a Result without a status.
public final class HttpTransport {
    // One transfer's outcome, read by native code.
    public static final class Result {
        // A final status arrived (whatever it is); false for every failure.
        public boolean completed;
        // The final status, or 0.
        public int code;
        // The reply's body when completed (the error page of a non-2xx status too).
        public byte[] body;
        // The body was larger than the cap (the transfer failed).
        public boolean overCap;
        // Why the transfer failed, when it did.
        public String error;
    }

    private static final String USER_AGENT = "HttpClient";
    private static final int CHUNK = 16 * 1024;

    private final Set<HttpURLConnection> active = ConcurrentHashMap.newKeySet();
    private volatile boolean closed;

    public HttpTransport() {}

    // One GET of `url`, following at most `maxRedirects` redirects (0: a redirect is the reply).
    // Timeouts in milliseconds (0: none); `maxBodyBytes` the largest body taken.
    public Result get(String url, int connectTimeoutMs, int totalTimeoutMs, long maxBodyBytes, int maxRedirects) {
        Result r = new Result();
        try {
            fetch(r, url, connectTimeoutMs, totalTimeoutMs, maxBodyBytes, maxRedirects);
        } catch (SocketTimeoutException e) {
            fail(r, "timed out (" + e.getMessage() + ")");
        } catch (SSLException e) {
            fail(r, "TLS failure: " + e.getMessage());
        } catch (IOException | RuntimeException e) {
            fail(r, closed ? "transfer abandoned" : e.toString());
        } catch (OutOfMemoryError e) {
            fail(r, "out of memory");
        }
        return r;
    }

    // Ends every transfer in flight (their sockets are closed; their get() returns a failure) and
    // every later one at once.
    public void close() {
        closed = true;
        for (HttpURLConnection c : active) c.disconnect();
    }

    private static void fail(Result r, String error) {
        r.completed = false;
        r.body = null;
        r.error = error;
    }

    private static boolean isWebScheme(String scheme) {
        return scheme.equals("http") || scheme.equals("https");
    }

    private void fetch(Result r, String address, int connectTimeoutMs, int totalTimeoutMs, long cap, int maxRedirects)
            throws IOException {
        final long deadline = totalTimeoutMs > 0 ? System.nanoTime() + totalTimeoutMs * 1_000_000L : Long.MAX_VALUE;
        URL url = parse(address);
        if (url == null) {
            fail(r, "not an http or https address: " + address);
            return;
        }
        final boolean secure = url.getProtocol().equals("https");
        for (int redirects = 0; ; ++redirects) {
            if (closed) {
                fail(r, "transfer abandoned");
                return;
            }
            final HttpURLConnection c = (HttpURLConnection) url.openConnection(Proxy.NO_PROXY);
            active.add(c);
            // A reply read to its end leaves its connection to the stack's keep-alive pool (the
            // icons of one server share it); every other outcome closes it.
            boolean keep = false;
            try {
                final int left = remainingMs(deadline);
                if (left == 0) throw new SocketTimeoutException("the total time ran out");
                c.setInstanceFollowRedirects(false);
                c.setUseCaches(false);
                c.setRequestMethod("GET");
                c.setRequestProperty("User-Agent", USER_AGENT);
                c.setRequestProperty("Accept", "*/*");
                c.setConnectTimeout(connectTimeoutMs > 0 ? Math.min(connectTimeoutMs, left) : left);
                c.setReadTimeout(left);
                final int code = c.getResponseCode();
                if (code < 0) {
                    fail(r, "not an HTTP reply");
                    return;
                }
                final String location = c.getHeaderField("Location");
                if (code >= 300 && code <= 399 && code != 304 && location != null && maxRedirects > 0) {
                    if (redirects >= maxRedirects) {
                        fail(r, "too many redirects (more than " + maxRedirects + ")");
                        return;
                    }
                    final URL next = resolve(url, location);
                    if (next == null) {
                        fail(r, "redirect to an address that is not http or https: " + location);
                        return;
                    }
                    if (secure && !next.getProtocol().equals("https")) {
                        fail(r, "redirect from https to " + next.getProtocol() + " refused: " + location);
                        return;
                    }
                    url = next;
                    continue;
                }
                final long declared = c.getContentLengthLong();
                if (declared > cap) {
                    r.overCap = true;
                    fail(r, "body over the cap");
                    return;
                }
                InputStream in = code >= 400 ? c.getErrorStream() : c.getInputStream();
                final byte[] body = read(in, cap, deadline);
                if (body == null) {
                    r.overCap = true;
                    fail(r, "body over the cap");
                    return;
                }
                r.completed = true;
                r.code = code;
                r.body = body;
                keep = !closed;
                return;
            } finally {
                active.remove(c);
                if (!keep) c.disconnect();
            }
        }
    }

    // The body, or null when it is over the cap. A stream of no body (some error replies) is empty.
    private byte[] read(InputStream in, long cap, long deadline) throws IOException {
        if (in == null) return new byte[0];
        try (InputStream s = in) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buf = new byte[CHUNK];
            long total = 0;
            for (int n; (n = s.read(buf)) != -1; ) {
                total += n;
                if (total > cap) return null;
                out.write(buf, 0, n);
                if (remainingMs(deadline) == 0) throw new SocketTimeoutException("the total time ran out");
                if (closed) throw new IOException("transfer abandoned");
            }
            return out.toByteArray();
        }
    }

    // Milliseconds left before the deadline, at least 1 while any is left; 0 when it has passed.
    private static int remainingMs(long deadline) {
        if (deadline == Long.MAX_VALUE) return Integer.MAX_VALUE;
        final long left = (deadline - System.nanoTime()) / 1_000_000L;
        if (left <= 0) return 0;
        return (int) Math.min(Integer.MAX_VALUE, Math.max(1, left));
    }

    // An absolute http or https address with a host, or null.
    private static URL parse(String address) {
        try {
            return checked(new URL(address));
        } catch (MalformedURLException e) {
            return null;
        }
    }

    // A redirect's target, relative to the address that gave it, or null.
    private static URL resolve(URL base, String location) {
        try {
            return checked(new URL(base, location));
        } catch (MalformedURLException e) {
            return null;
        }
    }

    private static URL checked(URL u) {
        final String host = u.getHost();
        if (!isWebScheme(u.getProtocol().toLowerCase(Locale.ROOT)) || host == null || host.isEmpty()) return null;
        return u;
    }
}
