// The full-screen view's geometry (zoom.js): the pyramid's levels and tiles as the
// converter cuts them (copies/zoom_layout.cpp), the view kept on the picture, the level
// a scale needs and the tiles in view, nearest the centre first.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { parseZoom } from '../../src/params.js';
import {
  clampView, fittedView, levelFor, panBy, scaleLimits, tileRect, tilesInView, visiblePart, zoomAbout, zoomLevels,
  zoomPercent,
} from '../../src/zoom.js';

const TILE = 254;
const OVERLAP = 1;
const key = (t) => `${t.level}/${t.column}_${t.row}`;

describe('zoom geometry', () => {
  test('levels and tile rectangles are those the converter writes', () => {
    // [width, height, levels as [w, h, columns, rows], tiles, top-level rectangles as
    // [column, row, left, top, width, height]]: the C++ layout's own numbers.
    const cases = [
      [8000, 6000, [[250, 188, 1, 1], [500, 375, 2, 2], [1000, 750, 4, 3], [2000, 1500, 8, 6], [4000, 3000, 16, 12], [8000, 6000, 32, 24]], 1025,
        [[0, 0, 0, 0, 255, 255], [1, 0, 253, 0, 256, 255], [31, 23, 7873, 5841, 127, 159], [16, 1, 4063, 253, 256, 256]]],
      [12000, 8000, [[188, 125, 1, 1], [375, 250, 2, 1], [750, 500, 3, 2], [1500, 1000, 6, 4], [3000, 2000, 12, 8], [6000, 4000, 24, 16], [12000, 8000, 48, 32]], 2049,
        [[0, 0, 0, 0, 255, 255], [47, 31, 11937, 7873, 63, 127], [24, 1, 6095, 253, 256, 256]]],
      [1017, 508, [[128, 64, 1, 1], [255, 127, 2, 1], [509, 254, 3, 1], [1017, 508, 5, 2]], 16,
        [[4, 1, 1015, 253, 2, 255], [2, 1, 507, 253, 256, 255]]],
      [255, 100, [[128, 50, 1, 1], [255, 100, 2, 1]], 3, [[0, 0, 0, 0, 255, 100], [1, 0, 253, 0, 2, 100]]],
      [254, 254, [[254, 254, 1, 1]], 1, [[0, 0, 0, 0, 254, 254]]],
    ];
    for (const [w, h, want, count, rects] of cases) {
      const levels = zoomLevels(w, h, TILE);
      assert.deepEqual(levels.map((l) => [l.width, l.height, l.columns, l.rows]), want, `${w}x${h}`);
      assert.equal(levels.reduce((n, l) => n + l.columns * l.rows, 0), count, `${w}x${h} tiles`);
      const top = levels[levels.length - 1];
      for (const [c, r, ...rect] of rects) {
        const got = tileRect(top, c, r, TILE, OVERLAP);
        assert.deepEqual([got.left, got.top, got.width, got.height], rect, `${w}x${h} ${c}_${r}`);
      }
    }
    assert.deepEqual(zoomLevels(0, 10, TILE), []);
  });

  test('the Zoom line: read, and refused where it does not agree with itself', () => {
    assert.deepEqual(parseZoom('big_12000_8000_C_zoom 12000x8000 254 1 7'),
      { folder: 'big_12000_8000_C_zoom', width: 12000, height: 8000, tile: 254, overlap: 1, levels: 7 });
    for (const bad of ['', 'f 12000x8000 254 1 6', 'f 12000x8000 254 1', 'f 0x8000 254 1 1', 'f 100x100 4 1 1', 'f 100x100 254 200 1']) {
      assert.equal(parseZoom(bad), null, bad);
    }
  });

  test('the level a scale needs: the smallest with as many pixels as the screen shows', () => {
    const pic = { width: 12000, height: 8000 };
    const levels = zoomLevels(pic.width, pic.height, TILE);
    // [scale, level]: 1500 px wide is level 3; a hair more needs level 4.
    for (const [scale, level] of [[0.01, 0], [0.125, 3], [0.126, 4], [0.25, 4], [0.5, 5], [0.51, 6], [1, 6], [2, 6]]) {
      assert.equal(levelFor(levels, pic, scale), level, String(scale));
    }
  });

  test('the view stays on the picture, centred on an axis it does not fill', () => {
    const pic = { width: 8000, height: 6000 };
    const screen = { width: 1600, height: 900 };
    const limits = scaleLimits(pic, screen, true);
    assert.deepEqual(limits, { min: 0.15, max: 1 });
    assert.deepEqual(scaleLimits(pic, screen, false), { min: 0.15, max: 0.15 });
    assert.deepEqual(scaleLimits({ width: 400, height: 300 }, screen, true), { min: 3, max: 3 });
    const fit = fittedView(pic, screen);
    // [view asked for, view given]
    const cases = [
      [{ scale: 0.01, x: 0, y: 0 }, { scale: 0.15, x: 4000, y: 3000 }],
      [{ scale: 5, x: -100, y: 99999 }, { scale: 1, x: 800, y: 5550 }],
      [{ scale: 0.5, x: 4000, y: 100 }, { scale: 0.5, x: 4000, y: 900 }],
      // 0.2: the screen shows 8000 x 4500 picture pixels, all of the width.
      [{ scale: 0.2, x: 10, y: 10 }, { scale: 0.2, x: 4000, y: 2250 }],
    ];
    for (const [asked, given] of cases) assert.deepEqual(clampView(asked, pic, screen, limits), given, JSON.stringify(asked));
    // Zooming in about the centre keeps it; about a point keeps the picture's point there.
    const twice = zoomAbout(fit, fit.scale * 2, { x: 800, y: 450 }, pic, screen, limits);
    assert.deepEqual(twice, { scale: 0.3, x: 4000, y: 3000 });
    const deep = zoomAbout({ scale: 0.5, x: 4000, y: 3000 }, 1, { x: 1200, y: 450 }, pic, screen, limits);
    assert.deepEqual(deep, { scale: 1, x: 4400, y: 3000 }); // the point 800 px right of the centre stays
    assert.equal(zoomAbout(fit, 100, { x: 0, y: 0 }, pic, screen, limits).scale, 1);
    // A pan of a quarter screen at the deepest zoom moves 400 picture pixels, and stops at the edge.
    assert.deepEqual(panBy({ scale: 1, x: 4000, y: 3000 }, 400, 0, pic, screen, limits), { scale: 1, x: 4400, y: 3000 });
    assert.deepEqual(panBy({ scale: 1, x: 7000, y: 3000 }, 400, 0, pic, screen, limits), { scale: 1, x: 7200, y: 3000 });
    assert.deepEqual(visiblePart({ scale: 1, x: 4400, y: 3000 }, pic, screen), { left: 3600, top: 2550, width: 1600, height: 900 });
    assert.deepEqual([0.15, 1, 2.004].map(zoomPercent), [15, 100, 200]);
  });

  test('tiles in view: those the screen shows of the level, the nearest its centre first', () => {
    const pic = { width: 12000, height: 8000 };
    const levels = zoomLevels(pic.width, pic.height, TILE);
    const screen = { width: 1600, height: 900 };
    // Fitted: level 3 (1500 x 1000), centre at (750, 500): rows 0-3 all, columns 0-5 all.
    const fit = fittedView(pic, screen);
    const l = levelFor(levels, pic, fit.scale);
    const all = tilesInView(levels, l, pic, fit, screen, TILE);
    assert.equal(l, 3);
    assert.equal(all.length, 24);
    assert.deepEqual(all.slice(0, 4).map(key), ['3/2_1', '3/2_2', '3/3_1', '3/3_2']);
    // At own pixels, centred on (6000, 4000): picture 5200-6800 x 3550-4450.
    const deep = { scale: 1, x: 6000, y: 4000 };
    const tiles = tilesInView(levels, 6, pic, deep, screen, TILE);
    const columns = [...new Set(tiles.map((t) => t.column))].sort((a, b) => a - b);
    const rows = [...new Set(tiles.map((t) => t.row))].sort((a, b) => a - b);
    assert.deepEqual(columns, [20, 21, 22, 23, 24, 25, 26]); // 5200 / 254 = 20.5 ... 6800 / 254 = 26.8
    assert.deepEqual(rows, [13, 14, 15, 16, 17]); // 3550 / 254 = 13.98 ... 4450 / 254 = 17.5
    assert.equal(tiles.length, 35);
    assert.deepEqual(key(tiles[0]), '6/23_15'); // holds (6000, 4000)
    // Each tile no nearer the centre than the one before it.
    const far = (t) => Math.hypot((t.column + 0.5) * TILE - 6000, (t.row + 0.5) * TILE - 4000);
    for (let k = 1; k < tiles.length; k++) assert.ok(far(tiles[k]) >= far(tiles[k - 1]) - 1e-9, key(tiles[k]));
  });
});
