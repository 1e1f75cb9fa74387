package com.kestrovatech.map;

// A layer of image tiles an add-on supplies on request. The layers are
// numbered from 1 in the order they are made.
public class ImageLayer {
    private long nativeHandle;
    private static Object layerCounterLock = new Object();
    private static int layerCounter = 0;
    public ImageLayer() { this(0, 0); }
    public ImageLayer(int lowestScale, int highestScale)
    {
        synchronized (layerCounterLock) {
            ++layerCounter;
            createLayer(lowestScale, highestScale, layerCounter);
        }
    }
    private native void createLayer(int lowestScale, int highestScale, int number);
    public native void addListener(ImageLayerListener listener);
    public native void addTile(String file, double lat, double lon);
    public native void removeTile(String file);
    public native void addImage(String file, double lat1, double lon1, double lat2, double lon2);
    public native void removeImage(String file);
    public native void redraw();
    public native void destroy();
    protected void finalize() { destroy(); }
}
