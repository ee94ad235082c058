// The page's parameter block (params.js): what a viewer element asks for, read with
// sound fallbacks, and the links it may open.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { parseCopies, parsePreview, parseSettings, pictureName, safeLink } from '../../src/params.js';

describe('page parameters', () => {
  const params = (entries) => new Map(entries.map(([k, v]) => [k.toLowerCase(), v]));

  test('a full text-to-image block', () => {
    const s = parseSettings(params([
      ['Style', 'TextFirst'], ['Message', 'Look "here" & <now>'], ['Loading', 'Wait'], ['Label', 'Caption'],
      ['Watermark', ' © Quillmere '], ['TextColor', '00FF7f'], ['BorderColor', '102030'], ['Border', '4'], ['FrameCount', '1'],
      ['Frame000', 'My_photo_0800_0600_C.class'], ['Caption000', ' Harbour at dusk '],
    ]), '800', '600');
    assert.deepEqual(s, {
      style: 'TextFirst', link: '', target: '_self', message: 'Look "here" & <now>', delay: 4000,
      loading: 'Wait', label: 'Caption', watermark: '© Quillmere', watermarkInFiles: false, textColor: '#00FF7F',
      borderColor: '#102030', border: 4,
      width: 800, height: 600, frames: ['My_photo_0800_0600_C.class'], captions: ['Harbour at dusk'], names: [''],
      copies: [null], zooms: [null], previews: [null],
    });
    // The copies carry the mark in their pixels only when the page says so with a 1.
    for (const [value, want] of [['1', true], ['0', false], ['yes', false]]) {
      const marked = parseSettings(params([['Watermark', 'x'], ['WatermarkInFiles', value], ['Frame000', 'a.class']]), '', '');
      assert.equal(marked.watermarkInFiles, want, value);
    }
  });

  test('smaller copies: kept by width, bounded, of the picture\'s proportions', () => {
    const size = { width: 4000, height: 3000 };
    const list = (text, at = size) => (parseCopies(text, at) || { list: [] }).list.map((c) => `${c.name} ${c.width}x${c.height}`);
    const cases = [
      // CopiesNNN value, copies kept (smallest first)
      ['a_1280.class 1280x960,a_0640.class 640x480', ['a_0640.class 640x480', 'a_1280.class 1280x960']],
      ['a.class 640x481, b.class 640x479', ['a.class 640x481']], // same width: the first
      ['a.class 640x482,b.class 1280x960', ['b.class 1280x960']], // two pixels off the proportions
      ['a.class 640x0,b.class 0x0,c.class -640x480,d.class 640,e.class,  ,x.class 99999x9', []],
      ['a.class 4096x3072', []], // larger than the picture
      ['a.class 4000x3000', ['a.class 4000x3000']], // the picture's own width (a TIFF's stand-in)
      ['my photo_0640.class 640x480', ['my photo_0640.class 640x480']],
    ];
    for (const [text, want] of cases) assert.deepEqual(list(text), want, text);
    // At most 16 entries are read.
    const many = Array.from({ length: 20 }, (_, k) => `c${k}.class ${(k + 1) * 100}x${(k + 1) * 75}`).join(',');
    assert.equal(list(many).length, 16);
    // A picture stored on its side: the copies are upright, and so is the size they give.
    const turned = parseCopies('a.class 480x640', size);
    assert.deepEqual(turned.full, { width: 3000, height: 4000 });
    assert.equal(parseCopies('a.class 640x480', null), null, 'no size to check against');
    // In a page: each frame's copies, checked against the size in its file's name.
    const s = parseSettings(params([
      ['Frame000', 'a_4000_3000_C.class'], ['Copies000', 'a_0640_0480_C.class 640x480'],
      ['Frame001', 'b_0800_0800_C.class'], ['Copies001', 'b_0640_0480_C.class 640x480'],
      ['Frame002', 'c_0800_0600_C.class'],
    ]), '400', '300');
    assert.deepEqual(s.copies.map((c) => c && c.list.map((x) => x.name)), [['a_0640_0480_C.class'], null, null]);
    // A page of an earlier version gives a photo stored on its side its stored size: the
    // box takes the size its upright copies tell.
    const side = parseSettings(params([['Frame000', 'p_4000_3000_C.class'], ['Copies000', 'p_0640_0853_C.class 640x853']]), '4000', '3000');
    assert.deepEqual([side.width, side.height], [3000, 4000]);
  });

  test('captions stay with their frames; pictures are named by their files', () => {
    const s = parseSettings(params([
      ['Style', 'SlideShow'], ['FrameCount', '4'], ['Frame000', 'a_0010_0010_C.class'], ['Caption000', 'First'],
      ['Frame001', ' '], ['Caption001', 'of a blank frame'], ['Frame002', 'b_0010_0010_C.class'],
      ['Frame003', 'c_0010_0010_C.class'], ['Caption003', 'Third'],
    ]), '10', '10');
    assert.deepEqual(s.frames, ['a_0010_0010_C.class', 'b_0010_0010_C.class', 'c_0010_0010_C.class']);
    assert.deepEqual(s.captions, ['First', '', 'Third']);
    // A name the page gives (one with letters beyond ASCII) stays with its frame.
    const named = parseSettings(params([['Frame000', 'Caf_at_dawn_0010_0010_C.class'], ['Name000', ' Café at dawn ']]), '10', '10');
    assert.deepEqual(named.names, ['Café at dawn']);
    const names = [
      ['Harbour_at_dusk_0800_0600_C.class', 'Harbour at dusk'],
      ['photos/My__photo_1024_0768_X.class', 'My photo'],
      ['café_0010_0020_C.class', 'café'],
      ['plain.class', 'plain'],
      ['100%_sure_0010_0010_C.class', '100% sure'],
      ['Harbour_4000_3000_C_2048_1536.class', 'Harbour'], // a copy standing for its picture
      ['', ''],
    ];
    for (const [file, name] of names) assert.equal(pictureName(file), name, file);
  });

  test('a later frame published as a copy keeps its smaller copies, sized by that copy', () => {
    const s = parseSettings(params([
      ['Style', 'SlideShow'], ['FrameCount', '2'], ['Frame000', 'a_0010_0010_C.class'],
      ['Frame001', 'b_3000_4000_C_1536_2048.class'],
      ['Copies001', 'b_3000_4000_C_0640_0853.class 640x853,b_3000_4000_C_1280_1707.class 1280x1707'],
    ]), '10', '10');
    assert.deepEqual(s.copies[1] && s.copies[1].full, { width: 1536, height: 2048 });
    assert.deepEqual(s.copies[1] && s.copies[1].list.map((c) => c.width), [640, 1280]);
  });

  test('1,200 frames: Frame999 is followed by Frame1000', () => {
    const entries = [['Style', 'SlideShow'], ['FrameDelay', '250'], ['FrameCount', '1200']];
    for (let i = 0; i < 1200; i++) entries.push([`Frame${String(i).padStart(3, '0')}`, `f${i}_0010_0010_C.class`]);
    const s = parseSettings(params(entries), '10', '10');
    assert.equal(s.style, 'SlideShow');
    assert.equal(s.delay, 250);
    assert.equal(s.frames.length, 1200);
    assert.equal(s.frames[999], 'f999_0010_0010_C.class');
    assert.equal(s.frames[1000], 'f1000_0010_0010_C.class');
    assert.equal(s.frames[1199], 'f1199_0010_0010_C.class');
  });

  test('doubtful values fall back to sound ones', () => {
    const cases = [
      // [entries, width, height, expected subset]
      [[['style', 'imagelink'], ['TARGETFRAME', ' main ']], '10', '10', { style: 'ImageLink', target: 'main' }],
      [[['Style', 'Marquee']], '10', '10', { style: 'ImageLink' }],
      [[['TextColor', 'red'], ['BorderColor', '#abcdef']], '10', '10', { textColor: '#FFFFFF', borderColor: '#ABCDEF' }],
      [[['Border', '-3']], '10', '10', { border: 0 }],
      [[['Border', '99999']], '10', '10', { border: 1000 }],
      [[['FrameDelay', '0']], '10', '10', { delay: 1 }],
      [[['FrameDelay', 'soon']], '10', '10', { delay: 4000 }], // the default, as without one
      // Frames past FrameCount are ignored; without a count they run to the first gap.
      [[['FrameCount', '1'], ['Frame000', 'a'], ['Frame001', 'b']], '1', '1', { frames: ['a'] }],
      [[['Frame000', 'a'], ['Frame001', 'b'], ['Frame003', 'd']], '1', '1', { frames: ['a', 'b'] }],
      // A size of 0 (unreadable image) comes from the file name, else from the image.
      [[['Frame000', 'x_0640_0480_C.class']], '0', '0', { width: 640, height: 480 }],
      [[['Frame000', 'x.class']], '0', '0', { width: 0, height: 0 }],
      // A copy named as the picture gives its own size, not its picture's.
      [[['Frame000', 'x_4000_3000_C_2048_1536.class']], '0', '0', { width: 2048, height: 1536 }],
      [[['Frame000', 'a']], '99999', '20', { width: 16384, height: 20 }],
    ];
    for (const [entries, w, h, expected] of cases) {
      const s = parseSettings(params(entries), w, h);
      for (const [key, value] of Object.entries(expected)) {
        assert.deepEqual(s[key], value, `${JSON.stringify(entries)} -> ${key}`);
      }
    }
  });

  test('a preview is a base64 WebP of bounded length, kept with its frame', () => {
    const webp = Buffer.concat([Buffer.from('RIFF\x18\0\0\0WEBPVP8L', 'latin1'), Buffer.alloc(16, 0xfe)]);
    const b64 = webp.toString('base64');
    assert.deepEqual(parsePreview(` ${b64}\n`), new Uint8Array(webp));
    const refused = [
      ['', 'empty'], [undefined, 'absent'],
      [Buffer.from('RIFF\x18\0\0\0WAVEfmt ' + 'x'.repeat(16), 'latin1').toString('base64'), 'not a WebP'],
      [webp.subarray(0, 12).toString('base64'), 'too short for a picture'],
      [b64.slice(0, -4) + '*' + b64.slice(-3), 'a character outside base64'],
      [b64.slice(1), 'a length that is no multiple of 4'],
      [b64 + 'A===', 'padding in the middle'],
      [Buffer.concat([webp, Buffer.alloc(1600)]).toString('base64'), 'longer than any preview'],
    ];
    for (const [text, why] of refused) assert.equal(parsePreview(text), null, why);
    // Frame001 is missing: the previews stay with the frames they follow.
    const s = parseSettings(params([
      ['FrameCount', '3'], ['Frame000', 'a_0800_0600_C.class'], ['Preview000', 'not base64!'],
      ['Frame002', 'c_0800_0600_C.class'], ['Preview002', b64],
    ]), '', '');
    assert.deepEqual(s.previews, [null, new Uint8Array(webp)]);
  });

  test('links open only web and mail addresses', () => {
    const base = 'http://localhost:8080/gallery/page.html';
    const cases = [
      ['https://example.com/x?a=1', 'https://example.com/x?a=1'],
      ['other.html', 'http://localhost:8080/gallery/other.html'],
      ['/top.html', 'http://localhost:8080/top.html'],
      ['mailto:artist@example.com', 'mailto:artist@example.com'],
      ['javascript:alert(1)', ''],
      [' JavaScript:alert(1)', ''],
      ['data:text/html,<b>x</b>', ''],
      ['', ''],
    ];
    for (const [link, expected] of cases) assert.equal(safeLink(link, base), expected, link);
  });
});
