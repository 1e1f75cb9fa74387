// Writes "cp;Gc;lower;upper;name" lines of Unicode 4.0.0 from @unicode/unicode-4.0.0.
import fs from 'node:fs';
const base = process.argv[2];
const cats = {Uppercase_Letter:'Lu',Lowercase_Letter:'Ll',Titlecase_Letter:'Lt',Modifier_Letter:'Lm',Other_Letter:'Lo',
 Nonspacing_Mark:'Mn',Spacing_Mark:'Mc',Enclosing_Mark:'Me',Decimal_Number:'Nd',Letter_Number:'Nl',Other_Number:'No',
 Connector_Punctuation:'Pc',Dash_Punctuation:'Pd',Open_Punctuation:'Ps',Close_Punctuation:'Pe',Initial_Punctuation:'Pi',
 Final_Punctuation:'Pf',Other_Punctuation:'Po',Math_Symbol:'Sm',Currency_Symbol:'Sc',Modifier_Symbol:'Sk',Other_Symbol:'So',
 Space_Separator:'Zs',Line_Separator:'Zl',Paragraph_Separator:'Zp',Control:'Cc',Format:'Cf',Surrogate:'Cs',Private_Use:'Co'};
const gc = new Map();
for (const [dir, short] of Object.entries(cats)) {
  const cps = (await import(`${base}/General_Category/${dir}/code-points.mjs`)).default;
  for (const c of cps) gc.set(c, short);
}
const lower = (await import(`${base}/Simple_Case_Mapping/Lowercase/code-points.mjs`)).default;
const upper = (await import(`${base}/Simple_Case_Mapping/Uppercase/code-points.mjs`)).default;
const names = (await import(`${base}/Names/index.mjs`)).default;
const out = [];
for (const c of [...gc.keys()].sort((a, b) => a - b)) {
  const l = lower.get(c), u = upper.get(c);
  out.push([c.toString(16).toUpperCase(), gc.get(c), l !== undefined && l !== c ? l.toString(16).toUpperCase() : '',
            u !== undefined && u !== c ? u.toString(16).toUpperCase() : '', names.get ? (names.get(c) || '') : ''].join(';'));
}
fs.writeFileSync(process.argv[3], out.join('\n') + '\n');
