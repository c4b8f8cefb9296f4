// The route map: a base map, the design-time marker, the route lines and the
// position circle. The viewer drives it through window.tavolixMap; every
// argument it passes is a number.
import Map from 'ol/Map.js';
import View from 'ol/View.js';
import Feature from 'ol/Feature.js';
import TileLayer from 'ol/layer/Tile.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import OSM from 'ol/source/OSM.js';
import Point from 'ol/geom/Point.js';
import LineString from 'ol/geom/LineString.js';
import { Style, Stroke, Fill, Circle as CircleStyle } from 'ol/style.js';
import { fromLonLat, toLonLat } from 'ol/proj.js';
import { defaults as defaultControls } from 'ol/control/defaults.js';

const params = new URLSearchParams(window.location.search);
const offline = params.get('offline') === '1';

const lines = new VectorSource();
const circles = new VectorSource();
const markers = new VectorSource();

const layers = [];
if (!offline) {
  layers.push(new TileLayer({ source: new OSM() }));
}
layers.push(new VectorLayer({ source: lines }));
layers.push(new VectorLayer({ source: circles }));
layers.push(new VectorLayer({ source: markers }));

const view = new View({ center: fromLonLat([139.745484, 35.65857]), zoom: 17 });
const map = new Map({
  target: 'map',
  layers,
  view,
  controls: defaultControls({ rotate: false, attribution: !offline }),
});

function rgb(r, g, b, a) {
  return `rgba(${Number(r)},${Number(g)},${Number(b)},${a === undefined ? 1 : Number(a)})`;
}

function toCoords(flat) {
  const out = [];
  for (let i = 0; i + 1 < flat.length; i += 2) {
    out.push(fromLonLat([Number(flat[i + 1]), Number(flat[i])]));
  }
  return out;
}

const markerStyle = new Style({
  image: new CircleStyle({ radius: 6, fill: new Fill({ color: 'rgba(220,40,40,1)' }),
                           stroke: new Stroke({ color: 'white', width: 2 }) }),
});

let batch = 0;

window.tavolixMap = {
  setCenter(lat, lon) {
    view.setCenter(fromLonLat([Number(lon), Number(lat)]));
  },
  clearPolylines() { lines.clear(); },
  clearCircles() { circles.clear(); },
  beginUpdate() { batch += 1; },
  endUpdate() { batch = Math.max(0, batch - 1); if (batch === 0) map.render(); },
  // flat: [lat0, lon0, lat1, lon1, ...]
  addPolyline(id, flat, close, r, g, b, width) {
    const coords = toCoords(flat);
    if (close && coords.length > 1) coords.push(coords[0]);
    const f = new Feature(new LineString(coords));
    f.setId(Number(id));
    f.setStyle(new Style({ stroke: new Stroke({ color: rgb(r, g, b), width: Number(width) }) }));
    lines.addFeature(f);
  },
  extendPolyline(id, flat) {
    const f = lines.getFeatureById(Number(id));
    if (!f) return;
    const geom = f.getGeometry();
    const coords = geom.getCoordinates().concat(toCoords(flat));
    geom.setCoordinates(coords);
  },
  addCircle(lat, lon, radius, fr, fg, fb, fillOpacity, sr, sg, sb, strokeWidth) {
    const f = new Feature(new Point(fromLonLat([Number(lon), Number(lat)])));
    f.setStyle(new Style({
      image: new CircleStyle({
        radius: Number(radius),
        fill: new Fill({ color: rgb(fr, fg, fb, fillOpacity) }),
        stroke: new Stroke({ color: rgb(sr, sg, sb), width: Number(strokeWidth) }),
      }),
    }));
    circles.addFeature(f);
  },
  addMarker(lat, lon) {
    const f = new Feature(new Point(fromLonLat([Number(lon), Number(lat)])));
    f.setStyle(markerStyle);
    markers.addFeature(f);
  },
  // For the viewer's tests: what the map holds, in degrees.
  state() {
    const deg = (c) => { const p = toLonLat(c); return [p[1], p[0]]; };
    return JSON.stringify({
      center: deg(view.getCenter()),
      zoom: view.getZoom(),
      polylines: lines.getFeatures().map((f) => ({ id: f.getId(), points: f.getGeometry().getCoordinates().map(deg) })),
      circles: circles.getFeatures().map((f) => deg(f.getGeometry().getCoordinates())),
      markers: markers.getFeatures().map((f) => deg(f.getGeometry().getCoordinates())),
    });
  },
};
