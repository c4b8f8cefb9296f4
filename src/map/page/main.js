// The route map: a base map, the design-time marker, the route lines and the
// position circle of the recording that plays, and the trip it belongs to
// (the whole route coloured by speed, the joins of its recordings, its
// events and the position marker). The viewer drives it through
// window.tavolixMap; every argument it passes is a number, a list of numbers
// or a text it escaped. The page answers through the web channel's "host".
import Map from 'ol/Map.js';
import View from 'ol/View.js';
import Feature from 'ol/Feature.js';
import TileLayer from 'ol/layer/Tile.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import OSM from 'ol/source/OSM.js';
import Point from 'ol/geom/Point.js';
import LineString from 'ol/geom/LineString.js';
import { Style, Stroke, Fill, Circle as CircleStyle, RegularShape } from 'ol/style.js';
import { fromLonLat, toLonLat, getTransform } from 'ol/proj.js';
import { defaults as defaultControls } from 'ol/control/defaults.js';

const params = new URLSearchParams(window.location.search);
const offline = params.get('offline') === '1';

const lines = new VectorSource();
const circles = new VectorSource();
const markers = new VectorSource();
const tripRoute = new VectorSource();
const tripCasing = new VectorSource();
const tripJoins = new VectorSource();
const tripEvents = new VectorSource();
const tripMarker = new VectorSource();

// Points of the route turned into features per turn of the page's loop (the
// route is shown when all are), and the longest run of one colour drawn as
// one line.
const POINTS_PER_TURN = 2500;
const RUN_POINTS = 200;
// Fields per point as the viewer sends them: lat, lon, km/h, band,
// computed, recording, second, time.
const FIELDS = 8;

function rgb(r, g, b, a) {
  return `rgba(${Number(r)},${Number(g)},${Number(b)},${a === undefined ? 1 : Number(a)})`;
}

function hexAlpha(hex, alpha) {
  const v = parseInt(String(hex).slice(1), 16);
  return rgb((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha);
}

let trip = null;
let markerIndex = -1;
let lastDrawn = 0;
let texts = {
  time: '', speed: '', recording: '', computed: '', playHere: '', speedUnits: ['', '', ''],
  legendSpeed: '', legendComputed: '', legendJoin: '', events: [], playBefore: '',
};

// --- styles -----------------------------------------------------------------

const styleCache = new globalThis.Map();
function lineStyle(band, computed, behind) {
  const key = `${band}/${computed}/${behind}`;
  let s = styleCache.get(key);
  if (!s) {
    const colour = trip ? trip.colours[band] : '#888888';
    s = new Style({
      stroke: new Stroke({ color: behind ? colour : hexAlpha(colour, 0.4), width: behind ? 4 : 3,
                           lineDash: computed ? [7, 5] : undefined }),
    });
    styleCache.set(key, s);
  }
  return s;
}

// The route behind the marker is bright, the route ahead faded; the run
// the marker stands in is cut where it stands.
function routeStyle(feature) {
  const first = feature.get('first');
  const last = feature.get('last');
  const band = feature.get('band');
  const computed = feature.get('computed');
  if (markerIndex < 0 || markerIndex >= last) {
    return lineStyle(band, computed, true);
  }
  if (markerIndex <= first) {
    return lineStyle(band, computed, false);
  }
  const coords = feature.getGeometry().getCoordinates();
  const cut = markerIndex - first;
  const ahead = lineStyle(band, computed, false).clone();
  ahead.setGeometry(new LineString(coords.slice(cut)));
  const behind = lineStyle(band, computed, true).clone();
  behind.setGeometry(new LineString(coords.slice(0, cut + 1)));
  return [ahead, behind];
}

// A dark edge under the whole route, one line in a layer of its own so that
// the runs' colours meet without seams; it keeps the route visible on light
// tiles.
const casingStyle = new Style({ stroke: new Stroke({ color: 'rgba(0,0,0,0.5)', width: 7 }) });

const joinStyle = new Style({
  image: new CircleStyle({ radius: 5, stroke: new Stroke({ color: 'rgba(255,255,255,0.55)', width: 1.5 }) }),
});
// Faint marks, and only where they stand apart: zoomed out on a long trip
// they would hide the route.
const JOIN_SPACING_PX = 30;
function joinStyleAt(feature, resolution) {
  return feature.get('gap') / resolution >= JOIN_SPACING_PX ? joinStyle : null;
}

const markerStyle = new Style({
  image: new CircleStyle({ radius: 6, fill: new Fill({ color: 'rgba(220,40,40,1)' }),
                           stroke: new Stroke({ color: 'white', width: 2 }) }),
});

const positionStyle = new Style({
  image: new CircleStyle({ radius: 7, fill: new Fill({ color: '#1e6fff' }),
                           stroke: new Stroke({ color: 'white', width: 2.5 }) }),
  zIndex: 10,
});

// One look per event kind, in the viewer's order: hard braking, hard
// acceleration, sharp turn, impact, impact recording, manual recording,
// parking recording.
const white = new Stroke({ color: 'white', width: 1.5 });
const eventStyles = [
  new Style({ image: new RegularShape({ points: 3, radius: 9, rotation: Math.PI, fill: new Fill({ color: '#ff8c1a' }), stroke: white }) }),
  new Style({ image: new RegularShape({ points: 3, radius: 9, fill: new Fill({ color: '#35c759' }), stroke: white }) }),
  new Style({ image: new RegularShape({ points: 4, radius: 8, fill: new Fill({ color: '#ffd60a' }), stroke: white }) }),
  new Style({ image: new RegularShape({ points: 5, radius: 10, radius2: 4, fill: new Fill({ color: '#ff6b6b' }), stroke: white }) }),
  new Style({ image: new RegularShape({ points: 5, radius: 12, radius2: 5, fill: new Fill({ color: '#e00000' }), stroke: new Stroke({ color: 'white', width: 2 }) }) }),
  new Style({ image: new CircleStyle({ radius: 7, fill: new Fill({ color: '#0a84ff' }), stroke: white }) }),
  new Style({ image: new RegularShape({ points: 4, radius: 8, angle: Math.PI / 4, fill: new Fill({ color: '#bf5af2' }), stroke: white }) }),
];

// --- the map ----------------------------------------------------------------

const casingLayer = new VectorLayer({ source: tripCasing, style: casingStyle, updateWhileInteracting: true });
const routeLayer = new VectorLayer({ source: tripRoute, style: routeStyle, updateWhileInteracting: true });
const joinLayer = new VectorLayer({ source: tripJoins, style: joinStyleAt });
const eventLayer = new VectorLayer({ source: tripEvents, style: (f) => eventStyles[f.get('kind')] || eventStyles[3] });
const positionLayer = new VectorLayer({ source: tripMarker, style: positionStyle });

const layers = [];
if (!offline) {
  layers.push(new TileLayer({ source: new OSM() }));
}
layers.push(casingLayer);
layers.push(routeLayer);
layers.push(new VectorLayer({ source: lines }));
layers.push(joinLayer);
layers.push(new VectorLayer({ source: circles }));
layers.push(eventLayer);
layers.push(positionLayer);
layers.push(new VectorLayer({ source: markers }));

const view = new View({ center: fromLonLat([139.745484, 35.65857]), zoom: 17 });
const map = new Map({
  target: 'map',
  layers,
  view,
  controls: defaultControls({ rotate: false, attribution: !offline }),
});

// Whether the user has panned or zoomed since the drive on the map was
// fitted: until then each drawing of it (as readings add recordings) is
// fitted again; afterwards the user's view stays.
let viewMoved = false;
let movingView = false; // the page itself moves the view
view.on(['change:center', 'change:resolution'], () => {
  if (!movingView) viewMoved = true;
});
function moveView(move) {
  movingView = true;
  try { move(); } finally { movingView = false; }
}

// --- talking back -------------------------------------------------------------

let host = null;
if (window.qt && window.qt.webChannelTransport && window.QWebChannel) {
  new window.QWebChannel(window.qt.webChannelTransport, (channel) => {
    host = channel.objects.host;
  });
}

function tellDrawn(draw) {
  lastDrawn = draw;
  if (host) host.tripDrawn(draw);
}

// --- legend and tooltip -----------------------------------------------------------

const legend = document.getElementById('legend');
const tip = document.getElementById('tip');

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function showLegend() {
  legend.replaceChildren();
  if (!trip) {
    legend.style.display = 'none';
    return;
  }
  const unit = texts.speedUnits[trip.unit] || texts.speedUnits[0];
  legend.appendChild(element('div', 'title', `${texts.legendSpeed} (${unit})`));
  const bar = element('div', 'bar');
  const scale = element('div', 'scale');
  trip.colours.forEach((c, i) => {
    const sw = element('span', 'swatch');
    sw.style.background = c;
    bar.appendChild(sw);
    // Each bound under the border of the two colours it parts.
    const edge = element('span', 'edge', i === 0 ? '0' : String(trip.edges[i - 1]));
    edge.style.left = `${i * 24}px`;
    scale.appendChild(edge);
  });
  legend.appendChild(bar);
  legend.appendChild(scale);
  const keys = element('div', 'keys');
  keys.appendChild(element('span', 'dash', ''));
  keys.appendChild(element('span', 'key', texts.legendComputed));
  legend.appendChild(keys);
  const joins = element('div', 'keys');
  joins.appendChild(element('span', 'ring', ''));
  joins.appendChild(element('span', 'key', texts.legendJoin));
  legend.appendChild(joins);
  legend.style.display = 'block';
}

function clockText(t) {
  if (t < 0) return '--:--:--';
  const s = ((Math.floor(t) % 86400) + 86400) % 86400;
  const two = (v) => String(v).padStart(2, '0');
  return `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

function showTip(pixel, lines) {
  tip.replaceChildren();
  lines.forEach(([text, className]) => tip.appendChild(element('div', className, text)));
  tip.style.display = 'block';
  const size = map.getSize() || [0, 0];
  const w = tip.offsetWidth;
  const h = tip.offsetHeight;
  const x = Math.min(pixel[0] + 12, Math.max(0, size[0] - w - 2));
  const y = pixel[1] + 14 + h > size[1] ? Math.max(0, pixel[1] - h - 8) : pixel[1] + 14;
  tip.style.left = `${x}px`;
  tip.style.top = `${y}px`;
}

function hideTip() {
  tip.style.display = 'none';
}

function pointTip(k) {
  const o = k * FIELDS;
  const p = trip.pts;
  const unit = texts.speedUnits[trip.unit] || texts.speedUnits[0];
  let speed = `${texts.speed}${Math.round(p[o + 2] * trip.factor)} ${unit}`;
  if (p[o + 4] === 1) speed += texts.computed;
  return [
    [`${texts.time}${clockText(p[o + 7])}`, ''],
    [speed, ''],
    [`${texts.recording}${trip.names[p[o + 5]] || ''}`, ''],
    [texts.playHere, 'hint'],
  ];
}

// --- hit tests --------------------------------------------------------------------

function eventAt(pixel) {
  let found = null;
  map.forEachFeatureAtPixel(pixel, (f) => { found = f; return true; },
                            { layerFilter: (l) => l === eventLayer, hitTolerance: 4 });
  return found;
}

// The route's point nearest to a pixel among the runs under it; -1 when
// the pixel is not on the route.
function routePointAt(pixel) {
  if (!trip) return -1;
  let best = -1;
  let bestD = Infinity;
  map.forEachFeatureAtPixel(pixel, (f) => {
    for (let k = f.get('first'); k <= f.get('last'); k += 1) {
      const q = map.getPixelFromCoordinate(coordAt(trip, k));
      const d = (q[0] - pixel[0]) ** 2 + (q[1] - pixel[1]) ** 2;
      if (d < bestD) { bestD = d; best = k; }
    }
  }, { layerFilter: (l) => l === routeLayer, hitTolerance: 6 });
  return best;
}

map.on('pointermove', (e) => {
  if (e.dragging) { hideTip(); return; }
  const ev = eventAt(e.pixel);
  if (ev) {
    const name = texts.events[ev.get('kind')] || '';
    showTip(e.pixel, [[name, 'title'], [`${texts.time}${clockText(ev.get('time'))}`, ''],
      [texts.playBefore, 'hint']]);
    return;
  }
  const k = routePointAt(e.pixel);
  if (k >= 0) showTip(e.pixel, pointTip(k));
  else hideTip();
});

map.getViewport().addEventListener('mouseleave', hideTip);

map.on('click', (e) => {
  if (!host) return;
  const ev = eventAt(e.pixel);
  if (ev) {
    host.eventClicked(ev.get('index'));
    return;
  }
  if (routePointAt(e.pixel) >= 0) {
    const p = toLonLat(e.coordinate);
    host.routeClicked(p[1], p[0]);
  }
});

// --- drawing a trip in pieces ---------------------------------------------------

// The map's projection of degrees, applied to the route's flat coordinates
// in place, a piece at a time: no array per point.
const toMap = getTransform('EPSG:4326', 'EPSG:3857');

function coordAt(t, k) {
  return [t.flat[2 * k], t.flat[2 * k + 1]];
}

let scheduled = false;
function schedule() {
  if (!scheduled) {
    scheduled = true;
    setTimeout(work, 0);
  }
}

function closeRun(from, to) {
  if (to <= from) return;
  const f = new Feature(new LineString(Array.prototype.slice.call(trip.flat, 2 * from, 2 * to + 2), 'XY'));
  f.set('first', from);
  f.set('last', to);
  f.set('band', trip.pts[from * FIELDS + 3]);
  f.set('computed', trip.pts[from * FIELDS + 4] === 1);
  trip.runs.push(f);
}

function placeMarker() {
  tripMarker.clear();
  if (trip && trip.done && markerIndex >= 0 && markerIndex < trip.count) {
    tripMarker.addFeature(new Feature(new Point(coordAt(trip, markerIndex))));
  }
}

function finish() {
  const t = trip;
  // The route goes onto the map at once: each addition would draw it again.
  if (t.count > 1) tripCasing.addFeature(new Feature(new LineString(Array.from(t.flat), 'XY')));
  tripRoute.addFeatures(t.runs);
  tripJoins.clear();
  const at = t.joins.filter((k) => k >= 0 && k < t.count).map((k) => coordAt(t, k));
  const apart = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
  at.forEach((c, i) => {
    const f = new Feature(new Point(c));
    f.set('gap', Math.min(i > 0 ? apart(c, at[i - 1]) : Infinity,
                          i + 1 < at.length ? apart(c, at[i + 1]) : Infinity));
    tripJoins.addFeature(f);
  });
  if ((t.fit || !viewMoved) && t.count > 0) {
    // Clear of the legend in the lower left corner.
    const below = legend.style.display === 'block' ? legend.offsetHeight + 16 : 28;
    const extent = [Infinity, Infinity, -Infinity, -Infinity];
    for (let i = 0; i < 2 * t.count; i += 2) {
      extent[0] = Math.min(extent[0], t.flat[i]);
      extent[1] = Math.min(extent[1], t.flat[i + 1]);
      extent[2] = Math.max(extent[2], t.flat[i]);
      extent[3] = Math.max(extent[3], t.flat[i + 1]);
    }
    moveView(() => view.fit(extent, { padding: [28, 28, below, 28], maxZoom: 17 }));
    viewMoved = false;
  }
  t.done = true;
  t.timings.built = performance.now();
  placeMarker();
  const size = map.getSize();
  if (!size || size[0] === 0 || size[1] === 0) {
    tellDrawn(t.draw);
    return;
  }
  map.once('rendercomplete', () => {
    t.timings.rendered = performance.now();
    if (trip === t) tellDrawn(t.draw);
  });
  map.render();
}

function work() {
  scheduled = false;
  const t = trip;
  if (!t || t.done) return;
  const until = Math.min(t.received, t.built + POINTS_PER_TURN);
  for (let k = t.built; k < until; k += 1) {
    t.flat[2 * k] = t.pts[k * FIELDS + 1];
    t.flat[2 * k + 1] = t.pts[k * FIELDS];
  }
  const piece = t.flat.subarray(2 * t.built, 2 * until);
  toMap(piece, piece, 2);
  for (let k = t.built; k < until; k += 1) {
    const o = k * FIELDS;
    if (k > t.runStart) {
      const s = t.runStart * FIELDS;
      if (t.pts[o + 3] !== t.pts[s + 3] || t.pts[o + 4] !== t.pts[s + 4] || k - t.runStart >= RUN_POINTS) {
        closeRun(t.runStart, k);
        t.runStart = k;
      }
    }
  }
  t.built = until;
  if (t.built < t.received) {
    schedule();
  } else if (t.ended && t.built === t.count) {
    closeRun(t.runStart, t.count - 1);
    finish();
  }
}

window.tavolixMap = {
  setCenter(lat, lon) {
    moveView(() => view.setCenter(fromLonLat([Number(lon), Number(lat)])));
  },
  clearPolylines() { lines.clear(); },
  clearCircles() { circles.clear(); },
  beginUpdate() {},
  endUpdate() { map.render(); },
  // flat: [lat0, lon0, lat1, lon1, ...]
  addPolyline(id, flat, close, r, g, b, width) {
    const coords = [];
    for (let i = 0; i + 1 < flat.length; i += 2) coords.push(fromLonLat([Number(flat[i + 1]), Number(flat[i])]));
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
    const coords = geom.getCoordinates();
    for (let i = 0; i + 1 < flat.length; i += 2) coords.push(fromLonLat([Number(flat[i + 1]), Number(flat[i])]));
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

  setTexts(t) {
    texts = { ...texts, ...t };
    hideTip(); // its words are the old language's until the mouse moves
    showLegend();
  },
  tripBegin(o) {
    tripRoute.clear();
    tripCasing.clear();
    tripJoins.clear();
    tripMarker.clear();
    styleCache.clear();
    hideTip();
    const count = Math.max(0, Math.floor(Number(o.count)));
    trip = {
      draw: Number(o.draw), fit: !!o.fit, unit: Number(o.unit), factor: Number(o.factor),
      edges: o.edges.map(Number), colours: o.colours.map(String), names: o.names.map(String),
      count, pts: new Float64Array(count * FIELDS), flat: new Float64Array(count * 2),
      received: 0, built: 0, runStart: 0, ended: false, done: false, joins: [], runs: [],
      timings: { begun: performance.now() },
    };
    markerIndex = -1;
    if (trip.fit) viewMoved = false; // another drive: fitted whatever the view was
    showLegend();
  },
  tripPoints(draw, from, flat) {
    const t = trip;
    if (!t || t.draw !== Number(draw)) return;
    const start = Math.floor(Number(from));
    const n = Math.min(Math.floor(flat.length / FIELDS), t.count - start);
    if (start < 0 || n <= 0) return;
    for (let i = 0; i < n * FIELDS; i += 1) t.pts[start * FIELDS + i] = Number(flat[i]);
    t.received = Math.max(t.received, start + n);
    if (t.received === t.count) t.timings.received = performance.now();
    schedule();
  },
  tripEnd(draw, joins) {
    const t = trip;
    if (!t || t.draw !== Number(draw)) return;
    t.joins = joins.map(Number);
    t.ended = true;
    schedule();
  },
  showEvents(list) {
    tripEvents.clear();
    list.forEach((e, i) => {
      const f = new Feature(new Point(fromLonLat([Number(e[2]), Number(e[1])])));
      f.set('kind', Number(e[0]));
      f.set('time', Number(e[3]));
      f.set('index', i);
      tripEvents.addFeature(f);
    });
  },
  moveMarker(k) {
    markerIndex = Math.floor(Number(k));
    placeMarker();
    routeLayer.changed();
  },
  clearTrip() {
    trip = null;
    markerIndex = -1;
    tripRoute.clear();
    tripCasing.clear();
    tripJoins.clear();
    tripEvents.clear();
    tripMarker.clear();
    hideTip();
    showLegend();
  },

  // Where a position lies in the page, in CSS pixels: for the viewer's tests
  // to point at the route.
  pixelOf(lat, lon) {
    return map.getPixelFromCoordinate(fromLonLat([Number(lon), Number(lat)]));
  },
  // For the viewer's tests: what the map holds, in degrees.
  state() {
    const deg = (c) => { const p = toLonLat(c); return [p[1], p[0]]; };
    const marker = tripMarker.getFeatures()[0];
    const memory = performance.memory ? performance.memory.usedJSHeapSize : 0;
    return JSON.stringify({
      center: deg(view.getCenter()),
      zoom: view.getZoom(),
      size: map.getSize(),
      polylines: lines.getFeatures().map((f) => ({ id: f.getId(), points: f.getGeometry().getCoordinates().map(deg) })),
      circles: circles.getFeatures().map((f) => deg(f.getGeometry().getCoordinates())),
      markers: markers.getFeatures().map((f) => deg(f.getGeometry().getCoordinates())),
      trip: trip ? {
        draw: trip.draw, count: trip.count, received: trip.received, built: trip.built,
        done: trip.done, drawn: lastDrawn === trip.draw, unit: trip.unit,
        // Milliseconds from the start of the drawing: all points received,
        // all built, on the screen.
        timings: Object.fromEntries(Object.entries(trip.timings).map(([k, v]) => [k, v - trip.timings.begun])),
        runs: tripRoute.getFeatures().map((f) => ({ first: f.get('first'), last: f.get('last'), band: f.get('band'), computed: f.get('computed') }))
          .sort((a, b) => a.first - b.first),
        joins: tripJoins.getFeatures().map((f) => deg(f.getGeometry().getCoordinates())),
      } : null,
      events: tripEvents.getFeatures().map((f) => ({ kind: f.get('kind'), index: f.get('index'), at: deg(f.getGeometry().getCoordinates()) }))
        .sort((a, b) => a.index - b.index),
      marker: marker ? deg(marker.getGeometry().getCoordinates()) : null,
      markerIndex,
      legend: legend.style.display === 'block' ? legend.innerText : '',
      tooltip: tip.style.display === 'block' ? tip.innerText : '',
      heapBytes: memory,
      host: !!host,
    });
  },
};
