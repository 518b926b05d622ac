var aiSpawnZones = [
 {"label":"Ignored","configs":[{"name":"Deer"},{"name":"Boar"},{"name":"Deer"},{"name":""},{"name":5}],"location":{"x":10,"y":20},"points":[{"x":1,"y":2},{"x":3,"y":4},{"x":"a","y":5}]},
 {"label":"Nest","location":{"x":-5.5,"y":7.25}},
 null,
 {"configs":[{"name":"ant"},{"name":"Zebra"}],"points":[{"x":"1","y":2}],"location":{"x":1e3}}
];
