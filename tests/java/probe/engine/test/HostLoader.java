package engine.test;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;

// Makes the class loader of the test's host app: the host classes live in a folder that is not on
// the class path, so they are found only through this loader, as an Android app's classes are
// found only through the app's loader.
public final class HostLoader {
    private HostLoader() {}

    public static ClassLoader open(String classesDir) throws Exception {
        URL[] urls = {new File(classesDir).toURI().toURL()};
        return new URLClassLoader("host-app", urls, ClassLoader.getPlatformClassLoader());
    }
}
