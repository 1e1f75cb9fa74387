// Image layers made one after another, by both constructors (run in-process
// by the tests, which bind the layer's native to a recorder).
import com.kestrovatech.map.ImageLayer;

public class ImageLayers {
    public static void run() {
        new ImageLayer();
        new ImageLayer(5, 9);
        new ImageLayer(0, 100);
    }
}
